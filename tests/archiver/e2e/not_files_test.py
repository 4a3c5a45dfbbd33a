"""Fifos, devices and folders where an archive or a list file should be:
a clear error at once, never a hang or a file that never ends; list files
have a bounded size."""

import os
import subprocess
import unittest
import zipfile

from archiver_run import QH, Run, ArchiverTest, NOT_ARCHIVE, USAGE

# A hang guard only: each of these runs ends at once.
TIMEOUT = 30


class NotFilesTest(ArchiverTest):
    def qh_bounded(self, *args):
        return Run(subprocess.run([QH, *args], cwd=self.dir, timeout=TIMEOUT,
                                  capture_output=True))

    def test_refused_at_once_with_the_reason(self):
        os.mkfifo(self.path("fifo"))
        os.makedirs(self.path("folder"))
        self.write_file("a.txt", b"a")
        with zipfile.ZipFile(self.path("arc.zip"), "w") as z:
            z.writestr("a.txt", b"a")
        self.write_file("huge.lst", b"a" * (16 << 20) + b"\nb\n")
        fifo, folder = self.path("fifo"), self.path("folder")
        cases = [
            # (arguments, result, what the report says)
            (["l", fifo], NOT_ARCHIVE, "fifo is not a regular file"),
            (["t", "/dev/zero"], NOT_ARCHIVE, "/dev/zero is not a regular file"),
            (["x", fifo, "-o" + self.path("out")], NOT_ARCHIVE,
             "fifo is not a regular file"),
            (["a", fifo, "a.txt"], NOT_ARCHIVE, "fifo is not a regular file"),
            (["d", "/dev/null", "a.txt"], NOT_ARCHIVE,
             "/dev/null is not a regular file"),
            (["l", "arc.zip", "@" + fifo], USAGE,
             "list file " + fifo + " is not a regular file"),
            (["a", "new.zip", "@/dev/zero"], USAGE,
             "list file /dev/zero is not a regular file"),
            (["t", "arc.zip", "-x@" + fifo], USAGE, "is not a regular file"),
            (["l", "arc.zip", "@" + folder], USAGE,
             "list file " + folder + " is a folder"),
            (["a", "new.zip", "-i@" + folder], USAGE, "is a folder"),
            (["l", "arc.zip", "@huge.lst"], USAGE,
             "list file huge.lst is larger than 16 MiB"),
        ]
        for args, result, text in cases:
            with self.subTest(args=args):
                run = self.qh_bounded(*args)
                self.assertEqual(run.result, result, run.text)
                self.assertIn(text, run.text)
                self.assertFalse(os.path.exists(self.path("new.zip")))
                self.assertEqual(os.listdir(folder), [])
        self.assertTrue(os.path.exists(fifo))

    def test_a_list_file_just_within_the_bound_is_read(self):
        self.write_file("a.txt", b"a")
        names = b"a.txt\n" + b" " * ((16 << 20) - 6)
        self.write_file("big.lst", names)
        run = self.qh_bounded("a", "new.zip", "@big.lst")
        self.assertEqual(run.result, 0, run.text)
        with zipfile.ZipFile(self.path("new.zip")) as z:
            self.assertEqual(z.namelist(), ["a.txt"])


if __name__ == "__main__":
    unittest.main()
