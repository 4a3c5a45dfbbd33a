"""Encrypted 7z archives through the built qh: updates keep an encrypted
header unless told otherwise, a password that does not open the data
already there is refused before anything is written, new entries added
without one are named as not encrypted, and the work of deriving keys is
cached, shared out among the threads and bounded."""

import concurrent.futures
import os
import sys
import unittest

from archiver_run import (ArchiverTest, PASSWORD, SUCCESS, UNSUPPORTED,
                          make_tree)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402
from make_7z import Entry  # noqa: E402

TREE = {"tree/a.txt": b"alpha\n" * 5000, "tree/b.txt": b"beta\n" * 300,
        "tree/sub/c.bin": os.urandom(20_000)}
# Stored and encrypted, so that only a file's CRC tells a wrong key; the
# first file is larger than what a reader holds of a folder ahead.
BIG_FIRST = {"tree/a.bin": os.urandom(3 << 20), "tree/b.txt": b"beta\n"}


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class EncryptedUpdates(ArchiverTest):
    def write(self, name, *switches, tree=TREE):
        """An archive of the tree in a work folder of its own."""
        self.work = make_tree(self.path("work-" + name), tree)
        archive = os.path.join(self.work, name)
        run = self.qh("a", archive, "tree", *switches, cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        return archive

    def change_a_file(self):
        for name, data in [("b.txt", b"changed\n"), ("new.txt", b"new\n")]:
            with open(os.path.join(self.work, "tree", name), "wb") as f:
                f.write(data)

    def test_an_encrypted_header_stays_encrypted_unless_turned_off(self):
        # command, switches after the password, names, header encrypted
        cases = [("u", [], ["tree"], True),
                 ("a", [], ["tree/new.txt"], True),
                 ("d", [], ["tree/b.txt"], True),
                 ("d", ["-ms=off"], ["tree/b.txt"], True),
                 ("u", ["-mhe=on"], ["tree"], True),
                 ("u", ["-mhe=off"], ["tree"], False),
                 ("d", ["-mhe=off"], ["tree/b.txt"], False)]
        for command, switches, names, hidden in cases:
            with self.subTest(command=command, switches=switches):
                name = f"{command}{''.join(switches)}.7z"
                archive = self.write(name, "-ps3cret", "-mhe=on")
                self.change_a_file()
                run = self.qh(command, archive, *names, "-ps3cret", *switches,
                              cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                listed = self.qh("l", archive)
                if hidden:
                    self.assertEqual(listed.result, PASSWORD, listed.text)
                    self.assertIn("a password is needed", listed.text)
                else:
                    self.assertEqual(listed.result, SUCCESS, listed.text)
                    self.assertIn("tree/a.txt", listed.listed_names())
                tested = self.qh("t", archive, "-ps3cret")
                self.assertEqual(tested.result, SUCCESS, tested.text)

    def test_a_password_that_does_not_open_the_data_is_refused(self):
        archives = {"compressed": ([], TREE), "stored": (["-mx=0"], BIG_FIRST),
                    "header too": (["-mhe=on"], TREE)}
        commands = [("u", ["tree"]), ("a", ["tree/new.txt"]),
                    ("d", ["tree/b.txt"])]
        for kind, (switches, tree) in archives.items():
            for command, names in commands:
                with self.subTest(archive=kind, command=command):
                    archive = self.write(f"{kind}-{command}.7z", "-pone",
                                         "-ms=off", *switches, tree=tree)
                    before = file_bytes(archive)
                    self.change_a_file()
                    run = self.qh(command, archive, *names, "-ptwo",
                                  cwd=self.work)
                    self.assertEqual(run.result, PASSWORD, run.text)
                    self.assertIn("the password is wrong", run.text)
                    self.assertEqual(file_bytes(archive), before)
                    run = self.qh(command, archive, *names, "-pone",
                                  cwd=self.work)
                    self.assertEqual(run.result, SUCCESS, run.text)

    def test_entries_added_without_a_password_are_named_as_not_encrypted(self):
        # Folders of one file: the changed file's folder is not unpacked.
        archive = self.write("data.7z", "-pone", "-ms=off")
        self.change_a_file()
        run = self.qh("u", archive, "tree", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertRegex(run.text, "Warning: .*not encrypted")
        listed = {line[59:]: line[57] for line in
                  self.qh("l", archive).text.split("\r\n") if "tree/" in line}
        self.assertEqual(listed["tree/new.txt"], " ")
        self.assertEqual(listed["tree/a.txt"], "*")
        tested = self.qh("t", archive, "-pone")
        self.assertEqual(tested.result, SUCCESS, tested.text)
        # Nothing new: no warning.
        run = self.qh("d", archive, "tree/new.txt", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertNotIn("Warning", run.text)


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
