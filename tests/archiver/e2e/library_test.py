"""The built library as the front end and an installation see it."""

import os
import subprocess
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

    def test_installed_qh_finds_its_library(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                           check=True, capture_output=True)
            archive = self.path("a.zip")
            with zipfile.ZipFile(archive, "w") as z:
                z.writestr("inside.txt", b"x")
            env = {k: v for k, v in os.environ.items()
                   if k != "LD_LIBRARY_PATH"}
            qh_installed = os.path.join(prefix, "bin", "qh")
            run = subprocess.run([qh_installed, "l", archive], env=env,
                                 capture_output=True, cwd=prefix)
            self.assertIn(b"[7-ZIP32.DLL 00313]", run.stdout)
            self.assertIn(b"inside.txt", run.stdout)
            self.assertTrue(os.path.exists(
                os.path.join(prefix, "lib", "lib7-zip32.so")))


if __name__ == "__main__":
    unittest.main()
