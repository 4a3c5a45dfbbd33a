"""-m and -p when writing: what is mapped onto the writers, what is refused
by name, and AES-256 for zip entries."""

import os
import subprocess
import unittest
import zipfile

from archiver_run import (ArchiverTest, SUCCESS, USAGE, UNSUPPORTED,
                          PASSWORD, make_tree)

TEXT = b"".join(b"line %d: the quick brown fox\n" % i for i in range(20000))
TREE = {"text.txt": TEXT, "sub/random.bin": os.urandom(20000),
        "sub/empty.txt": b""}


class WriteMethodTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        make_tree(self.path("docs"), TREE)

    def add(self, archive, *args):
        return self.qh("a", archive, "docs", *args)

    def bsdtar_data(self, archive, name, password=None):
        args = ["bsdtar", "-xOf", archive]
        if password:
            args += ["--passphrase", password]
        return subprocess.run(args + [name], check=True,
                              capture_output=True).stdout

    def test_zip_methods_and_levels(self):
        for args, method in (([], zipfile.ZIP_DEFLATED),
                             (["-mm=Copy"], zipfile.ZIP_STORED),
                             (["-mx=0"], zipfile.ZIP_STORED),
                             (["-mm=bzip2", "-mx=9"], zipfile.ZIP_BZIP2),
                             (["-mx9"], zipfile.ZIP_DEFLATED),
                             (["-mm=Deflate", "-mx=1", "-mmt=on"],
                              zipfile.ZIP_DEFLATED)):
            with self.subTest(args=args):
                archive = self.path("m%d.zip" % len(os.listdir(self.dir)))
                run = self.add(archive, *args)
                self.assertEqual(run.result, SUCCESS, run.text)
                with zipfile.ZipFile(archive) as z:
                    info = z.getinfo("docs/text.txt")
                    self.assertEqual(info.compress_type, method)
                    self.assertEqual(z.read(info), TEXT)
                    self.assertIsNone(z.testzip())
        sizes = {}
        for level in ("1", "9"):
            self.add(self.path("level%s.zip" % level), "-mx=" + level)
            sizes[level] = os.path.getsize(self.path("level%s.zip" % level))
        self.assertLess(sizes["9"], sizes["1"])

    def test_native_methods_round_trip(self):
        for method in ("LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Copy"):
            for level in ("0", "9"):
                with self.subTest(method=method, level=level):
                    archive = self.path("%s%s.7z" % (method, level))
                    # PPMd goes to libarchive's writer: one solid block.
                    solid = "-ms=on" if method == "PPMd" else "-ms=off"
                    run = self.add(archive, "-m0=" + method, "-mx=" + level,
                                   solid, "-mmt=on")
                    self.assertEqual(run.result, SUCCESS, run.text)
                    self.assertEqual(self.bsdtar_data(archive, "docs/text.txt"),
                                     TEXT)
                    self.assertEqual(self.qh("t", archive).result, SUCCESS)
        with open(self.path("Copy9.7z"), "rb") as f:
            self.assertIn(TEXT[:1000], f.read())

    def test_what_cannot_be_honoured_is_refused_by_name(self):
        cases = [
            ("zip", "-mm=Deflate64", UNSUPPORTED), ("zip", "-mfb=64", UNSUPPORTED),
            ("zip", "-mpass=2", UNSUPPORTED), ("zip", "-mm=LZMA", USAGE),
            ("zip", "-ms=off", USAGE), ("zip", "-mx=10", USAGE),
            ("7z", "-m0=BCJ", UNSUPPORTED), ("7z", "-m0=BCJ2:d=1", UNSUPPORTED),
            ("7z", "-m1=LZMA", USAGE), ("7z", "-m0=LZMA:mf=pat9", USAGE),
            ("7z", "-mhe=on", USAGE), ("7z", "-m0=PPMd:mem=64m", UNSUPPORTED),
            ("7z", "-mb0s0:1", UNSUPPORTED), ("7z", "-m0=Copy:x=1", UNSUPPORTED),
            ("7z", "-mhcf=off", UNSUPPORTED), ("7z", "-m0=Deflate64", UNSUPPORTED),
            ("7z", "-m0=Zstd", USAGE), ("7z", "-mmt=many", USAGE),
        ]
        for kind, switch, result in cases:
            with self.subTest(switch=switch, kind=kind):
                run = self.add("refused." + kind, switch)
                self.assertEqual(run.result, result, run.text)
                self.assertIn(switch, run.text)
                self.assertFalse(os.path.exists(self.path("refused." + kind)))

    def test_zip_entries_are_encrypted_with_aes_256(self):
        archive = self.path("secret.zip")
        run = self.add(archive, "-ps3cret pass")
        self.assertEqual(run.result, SUCCESS, run.text)
        with open(archive, "rb") as f:
            self.assertNotIn(b"quick brown fox", f.read())
        with zipfile.ZipFile(archive) as z:
            info = z.getinfo("docs/text.txt")
            self.assertTrue(info.flag_bits & 1)
            self.assertEqual(info.compress_type, 99)  # the AES marker
            self.assertIn(b"\x01\x99", info.extra)
        self.assertEqual(self.bsdtar_data(archive, "docs/text.txt", "s3cret pass"),
                         TEXT)
        self.assertEqual(self.qh("t", archive, "-ps3cret pass").result, SUCCESS)
        self.assertEqual(self.qh("t", archive, "-pwrong").result, PASSWORD)

    def test_the_native_writer_encrypts_what_it_writes(self):
        self.assertEqual(self.add("plain.7z", "-ms=off").result, SUCCESS)
        for command, archive in (("a", "new.7z"), ("a", "plain.7z"),
                                 ("d", "plain.7z")):
            with self.subTest(command=command, archive=archive):
                run = self.qh(command, archive, "docs/text.txt", "-psecret",
                              "-ms=off")
                self.assertEqual(run.result, SUCCESS, run.text)
        run = subprocess.run(["bsdtar", "-xOf", self.path("new.7z")],
                             capture_output=True)
        self.assertIn(b"encrypted", run.stderr)
        # PPMd is written by libarchive, which cannot encrypt.
        run = self.qh("a", "ppmd.7z", "docs", "-psecret", "-m0=PPMd")
        self.assertEqual(run.result, UNSUPPORTED, run.text)
        self.assertFalse(os.path.exists(self.path("ppmd.7z")))

if __name__ == "__main__":
    unittest.main()
