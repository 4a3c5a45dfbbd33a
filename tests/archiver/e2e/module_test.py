"""The libarchive module: loading the library does not load libarchive,
and the library without its module still reads and writes zip and 7z,
while it names the module for every other format and for PPMd."""

import os
import shutil
import subprocess
import unittest

from archiver_run import ArchiverTest, QH, Run, SUCCESS, UNSUPPORTED

BUILD = os.path.dirname(os.path.abspath(QH))
LIBRARY = os.path.join(BUILD, "lib7-zip32.so")
MODULE = os.path.join(BUILD, "lib7-zip32-libarchive.so")


def loaded_by(path):
    return subprocess.run(["ldd", path], capture_output=True, text=True,
                          check=True).stdout


class ModuleTest(ArchiverTest):
    def test_the_library_needs_none_of_libarchive(self):
        libraries = loaded_by(LIBRARY)
        for heavy in ("libarchive", "libxml2", "libicu"):
            self.assertNotIn(heavy, libraries)
        self.assertIn("libarchive", loaded_by(MODULE))

    def test_the_module_is_loaded_only_for_what_needs_it(self):
        zip_archive = self.archive_of("zip")
        tar_archive = self.archive_of("tar")
        for archive, wanted in ((zip_archive, False), (tar_archive, True)):
            traced = subprocess.run(
                ["strace", "-f", "-e", "trace=openat", QH, "l", archive],
                capture_output=True, text=True)
            self.assertEqual("lib7-zip32-libarchive.so" in traced.stderr,
                             wanted, archive)

    def test_without_the_module_zip_works_and_the_rest_names_it(self):
        alone = self.path("alone")
        os.makedirs(alone)
        shutil.copy(QH, alone)
        shutil.copy(LIBRARY, alone)

        def alone_qh(*args, cwd=self.dir):
            env = {k: v for k, v in os.environ.items()
                   if k != "LD_LIBRARY_PATH"}
            return Run(subprocess.run([os.path.join(alone, "qh"), *args],
                                      cwd=cwd, capture_output=True, env=env))

        for kind in ("zip", "7z"):
            run = alone_qh("t", self.archive_of(kind))
            self.assertEqual(run.result, SUCCESS, run.text)
        # 7z with PPMd is read by libarchive.
        ppmd = self.path("bsdtar-ppmd.7z")
        subprocess.run(["bsdtar", "-cf", ppmd, "--format", "7zip", "--options",
                        "7zip:compression=ppmd", "readme.txt"],
                       cwd=self.path("src-zip"), check=True)
        for archive in (self.archive_of("tar"), ppmd):
            run = alone_qh("l", archive)
            self.assertEqual(run.result, UNSUPPORTED, run.text)
            self.assertIn("lib7-zip32-libarchive.so", run.text)
        # The 7z writer is the library's own; only PPMd is libarchive's.
        run = alone_qh("a", "-t7z", self.path("new.7z"), "readme.txt",
                       cwd=self.path("src-zip"))
        self.assertEqual(run.result, SUCCESS, run.text)
        run = alone_qh("a", "-t7z", "-m0=PPMd", self.path("ppmd.7z"),
                       "readme.txt", cwd=self.path("src-zip"))
        self.assertEqual(run.result, UNSUPPORTED, run.text)
        self.assertIn("lib7-zip32-libarchive.so", run.text)
        self.assertFalse(os.path.exists(self.path("ppmd.7z")))


if __name__ == "__main__":
    unittest.main()
