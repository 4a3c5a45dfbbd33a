"""qh t through the real library: good archives pass, damaged ones fail."""

import os
import subprocess
import unittest
import zipfile

from archiver_run import (ALL_KINDS, ArchiverTest, MEMORY_BOUNDS, SANITIZED,
                          SUCCESS, DAMAGED, PASSWORD, qh)


class TestCommandTest(ArchiverTest):
    def test_every_kind_tests_ok(self):
        for kind in ALL_KINDS:
            with self.subTest(kind=kind):
                run = self.qh("t", self.archive_of(kind))
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("Everything is OK", run.text)

    def test_a_flipped_byte_fails(self):
        # Compressed forms, and zip and 7z with their own CRCs; plain tar
        # has no check of its data. The zstd tool writes checksums, bsdtar
        # none, so the .tar.zst here comes from it.
        big = {"big.txt": b"".join(b"line %d of the text\n" % i
                                   for i in range(40000)),
               "random.bin": os.urandom(50000)}
        for kind in ["zip", "7z", "tar.gz", "tar.bz2", "tar.xz", "tar.zst",
                     "tar.lz4"]:
            with self.subTest(kind=kind):
                archive = self.archive_of(kind, tree=big)
                self.flip_byte(archive, os.path.getsize(archive) // 2)
                run = self.qh("t", archive)
                self.assertNotEqual(run.result, SUCCESS, run.text)
                self.assertEqual(run.result, DAMAGED, run.text)

    def test_gzip_trailer_crc_is_checked(self):
        archive = self.archive_of("tar.gz")
        size = os.path.getsize(archive)
        self.flip_byte(archive, size - 6)  # inside the trailer's CRC-32
        self.assertEqual(subprocess.run(["bsdtar", "-tf", archive],
                                        capture_output=True).returncode, 0)
        run = self.qh("t", archive)
        self.assertEqual(run.result, DAMAGED, run.text)

    def test_stored_zip_entry_with_a_bad_crc_names_it(self):
        path = self.path("stored.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
            z.writestr("good.txt", b"good data")
            z.writestr("bad.txt", b"bad data here")
        self.flip_byte(path, self.read_file("stored.zip").index(b"bad data"))
        run = self.qh("t", path)
        self.assertEqual(run.result, DAMAGED)
        self.assertIn("OK      good.txt", run.text)
        self.assertIn("FAILED  bad.txt", run.text)
        self.assertIn("1 of 2 entries failed", run.text)

    def test_cut_off_archives_fail(self):
        # Some of libarchive's readers fail a cut-off entry without a
        # message; the report still says what is wrong.
        for kind in ["zip", "7z", "tar.gz", "tar.xz", "tar", "cpio"]:
            with self.subTest(kind=kind):
                archive = self.archive_of(kind)
                with open(archive, "r+b") as f:
                    f.truncate(os.path.getsize(archive) * 2 // 3)
                run = self.qh("t", archive)
                self.assertNotEqual(run.result, SUCCESS, run.text)
                self.assertNotIn("unknown error", run.text)

    def test_passwords(self):
        for kind in ["zip", "aes.zip"]:
            archive = self.archive_of(kind, password="s3cret",
                                      name="enc-" + kind + ".zip")
            for args, result in [((), PASSWORD), (("-pwrong",), PASSWORD),
                                 (("-ps3cret",), SUCCESS)]:
                with self.subTest(kind=kind, args=args):
                    run = self.qh("t", archive, *args)
                    self.assertEqual(run.result, result, run.text)

    @unittest.skipIf(SANITIZED, MEMORY_BOUNDS)
    def test_a_hundred_megabytes_of_zeros_in_bounded_memory(self):
        path = self.path("zeros.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("zeros.bin", "w") as f:
                for _ in range(100):
                    f.write(bytes(1 << 20))
        limit = "ulimit -v 262144; exec \"$0\" t zeros.zip"
        run = subprocess.run(["sh", "-c", limit, os.environ["QH"]],
                             cwd=self.dir, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stdout[-500:])
        self.assertIn(b"Everything is OK", run.stdout)


if __name__ == "__main__":
    unittest.main()
