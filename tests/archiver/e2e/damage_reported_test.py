"""Damage that used to pass as success, and depths the library will not go
to: each archive is made by a small generator here (Python's tarfile,
zipfile, gzip and struct, bsdcpio), run through the built qh with l, t and
x, on one thread and on several."""

import gzip
import io
import os
import subprocess
import tarfile
import unittest

from archiver_run import ArchiverTest, SUCCESS, UNSUPPORTED

FILES = [("a.txt", b"alpha\n" * 300), ("b.txt", b"bravo\n" * 300),
         ("c.txt", b"charlie\n" * 300)]


def tar_bytes(files=FILES):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_600_000_000
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def gzip_layers(count):
    data = tar_bytes()
    for _ in range(count):
        data = gzip.compress(data, mtime=0)
    return data


# name: (generator of the archive's bytes, the file's suffix, the result of
# l, of t and of x, a text the report of t and x holds).
CASES = {
    "16 gzip layers": (lambda: gzip_layers(16), ".tar.gz",
                       SUCCESS, SUCCESS, SUCCESS, "a.txt"),
    "17 gzip layers": (lambda: gzip_layers(17), ".tar.gz",
                       UNSUPPORTED, UNSUPPORTED, UNSUPPORTED,
                       "17 compressed layers: this build reads at most 16"),
    "20 gzip layers": (lambda: gzip_layers(20), ".tar.gz",
                       UNSUPPORTED, UNSUPPORTED, UNSUPPORTED,
                       "20 compressed layers: this build reads at most 16"),
    "26 gzip layers": (lambda: gzip_layers(26), ".tar.gz",
                       UNSUPPORTED, UNSUPPORTED, UNSUPPORTED,
                       "this build reads at most 16"),
}


class DamageReportedTest(ArchiverTest):
    def test_each_case(self):
        for name, (make, suffix, listed, tested, extracted, text) in \
                CASES.items():
            archive = self.write_file(name.replace(" ", "-") + suffix, make())
            with self.subTest(case=name, command="l"):
                run = self.qh("l", archive)
                self.assertEqual(run.result, listed, run.text)
            for threads in ["1", "2", "4"]:
                for command, result in [("t", tested), ("x", extracted)]:
                    with self.subTest(case=name, command=command,
                                      threads=threads):
                        out = self.path("out", name, command + threads)
                        run = self.qh(command, archive, "-o" + out,
                                      "-mmt=" + threads)
                        self.assertEqual(run.result, result, run.text)
                        self.assertIn(text, run.text)


if __name__ == "__main__":
    unittest.main()
