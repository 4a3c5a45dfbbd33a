"""The built library as the front end and an installation see it."""

import os
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from archiver_run import ArchiverTest

BUILD = os.path.dirname(os.environ.get("QH", ""))
LIBRARY = os.path.join(BUILD, "lib7-zip32.so")


class LibraryTest(ArchiverTest):
    def test_exports_exactly_the_two_entry_points(self):
        symbols = subprocess.run(["nm", "-D", "--defined-only", LIBRARY],
                                 capture_output=True, text=True, check=True)
        names = {line.split()[-1] for line in symbols.stdout.splitlines()}
        self.assertEqual(names, {"SevenZip", "SevenZipGetVersion"})

    def test_banner_shows_version_313(self):
        run = subprocess.run([os.environ["QH"], "l", "none.zip"],
                             capture_output=True)
        self.assertTrue(run.stdout.startswith(b"QH.EXE 0.02 [7-ZIP32.DLL 00313]"))

    def test_installed_qh_finds_its_library_and_the_module(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                           check=True, capture_output=True)
            archive = self.path("a.zip")
            with zipfile.ZipFile(archive, "w") as z:
                z.writestr("inside.txt", b"x")
            # A tar is read by the libarchive module, found beside the library.
            tar = self.path("a.tar.gz")
            with tarfile.open(tar, "w:gz") as t:
                t.add(archive, arcname="in_tar.zip")
            env = {k: v for k, v in os.environ.items()
                   if k != "LD_LIBRARY_PATH"}
            qh_installed = os.path.join(prefix, "bin", "qh")
            for name, entry in ((archive, b"inside.txt"), (tar, b"in_tar.zip")):
                with self.subTest(archive=name):
                    run = subprocess.run([qh_installed, "l", name], env=env,
                                         capture_output=True, cwd=prefix)
                    self.assertIn(b"[7-ZIP32.DLL 00313]", run.stdout)
                    self.assertIn(b"[Result 0x00000000]", run.stdout)
                    self.assertIn(entry, run.stdout)
            # Private to qh: nothing on the loader's own path.
            self.assertEqual(sorted(os.listdir(os.path.join(prefix, "lib"))), ["qh"])
            self.assertEqual(sorted(os.listdir(os.path.join(prefix, "lib", "qh"))),
                             ["lib7-zip32-core.so", "lib7-zip32-libarchive.so",
                              "lib7-zip32-zip.so", "lib7-zip32.so"])

if __name__ == "__main__":
    unittest.main()
