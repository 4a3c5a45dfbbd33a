"""Encrypted 7z archives through the built qh: the work of deriving keys
is cached, shared out among the threads and bounded."""

import concurrent.futures
import os
import sys
import unittest

from archiver_run import ArchiverTest, SUCCESS, UNSUPPORTED

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402
from make_7z import Entry  # noqa: E402

# Rounds of a key at the most the reader derives, 2^24; a run derives at
# most 2^28 rounds, sixteen such keys.
POWER = 24
KEYS_IN_BUDGET = 16


class KeyDerivation(ArchiverTest):
    def archive(self, name, entries, salt=None):
        def encrypted(data):
            return make_7z.chain_folder(["copy", "aes"], data, "pw", POWER,
                                        salt)
        archive = self.path(name)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            make_7z.write(archive, entries, encrypted, solid=False,
                          map_folders=pool.map)
        return archive

    def test_folders_sharing_a_key_derive_it_once(self):
        # Beyond the budget if each folder counted on its own.
        entries = [Entry(f"f{i:03}", b"%d\n" % i) for i in range(40)]
        archive = self.archive("shared.7z", entries, salt=b"one salt")
        run = self.qh("t", archive, "-ppw", "-mmt=4")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("40 entries tested", run.text)

    def test_keys_past_the_runs_bound_fail_naming_it(self):
        entries = [Entry(f"f{i:02}", b"%d\n" % i)
                   for i in range(KEYS_IN_BUDGET + 2)]
        archive = self.archive("salts.7z", entries)
        reports = set()
        for threads in ["1", "4"]:
            with self.subTest(threads=threads):
                run = self.qh("t", archive, "-ppw", "-mmt=" + threads)
                self.assertEqual(run.result, UNSUPPORTED, run.text)
                lines = run.text.split("\r\n")
                ok = [line for line in lines if line.startswith("OK")]
                failed = [line for line in lines if line.startswith("FAILED")]
                self.assertEqual(len(ok), KEYS_IN_BUDGET, run.text)
                self.assertEqual(len(failed), 2, run.text)
                for line in failed:
                    self.assertIn("2^28", line)
                reports.add(run.text)
        self.assertEqual(len(reports), 1)


if __name__ == "__main__":
    unittest.main()
