"""The modules: the library itself needs nothing but libc and loads its
core on the first command; neither loads libarchive, libzip or libcrypto;
each module is loaded for what needs it only (libzip for the data of
encrypted zip entries alone); and without a module the library still does
everything else, while it names the module for what needs it."""

import os
import re
import shutil
import subprocess
import unittest

from archiver_run import ArchiverTest, QH, Run, SUCCESS, UNSUPPORTED

BUILD = os.path.dirname(os.path.abspath(QH))
LIBRARY = os.path.join(BUILD, "lib7-zip32.so")
CORE = "lib7-zip32-core.so"
LIBARCHIVE_MODULE = "lib7-zip32-libarchive.so"
ZIP_MODULE = "lib7-zip32-zip.so"
MODULES = (CORE, LIBARCHIVE_MODULE, ZIP_MODULE)


def loaded_by(path):
    return subprocess.run(["ldd", path], capture_output=True, text=True,
                          check=True).stdout


class ModuleTest(ArchiverTest):
    def opened_by(self, *args):
        """The files that qh opens for a command, as strace sees them."""
        traced = subprocess.run(["strace", "-f", "-e", "trace=openat", QH,
                                 *args], capture_output=True, cwd=self.dir)
        return traced.stderr.decode(errors="replace")

    def alone_qh(self, modules, *args, cwd=None):
        """qh with the library, its core and only the given modules beside
        it."""
        alone = self.path("alone-" + "-".join(modules))
        if not os.path.isdir(alone):
            os.makedirs(alone)
            for path in [QH, LIBRARY] + [os.path.join(BUILD, m)
                                         for m in (CORE,) + tuple(modules)]:
                shutil.copy(path, alone)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        return Run(subprocess.run([os.path.join(alone, "qh"), *args],
                                  cwd=cwd or self.dir, capture_output=True,
                                  env=env))

    def test_the_library_needs_none_of_the_large_libraries(self):
        needed = subprocess.run(["readelf", "-d", LIBRARY],
                                capture_output=True, text=True).stdout
        self.assertEqual(re.findall(r"\(NEEDED\).*\[(.*)\]", needed),
                         ["libc.so.6"])
        libraries = loaded_by(os.path.join(BUILD, CORE))
        for heavy in ("libarchive", "libxml2", "libicu", "libzip",
                      "libcrypto"):
            self.assertNotIn(heavy, libraries)
        self.assertIn("libarchive",
                      loaded_by(os.path.join(BUILD, LIBARCHIVE_MODULE)))
        self.assertIn("libzip", loaded_by(os.path.join(BUILD, ZIP_MODULE)))

    def test_each_is_loaded_only_for_what_needs_it(self):
        zip_archive = self.archive_of("zip")
        tar_archive = self.archive_of("tar")
        sevenzip = self.archive_of("7z")
        locked = self.path("locked.7z")
        run = self.qh("a", "-t7z", "-psecret", locked, "readme.txt",
                      cwd=self.path("src-7z"))
        self.assertEqual(run.result, SUCCESS, run.text)
        locked_zip = self.archive_of("zip", password="secret",
                                     name="locked.zip")
        cases = (
            ([], []),  # the usage text
            (["l", sevenzip], [CORE]),
            (["t", sevenzip], [CORE]),
            (["t", "-psecret", locked], [CORE, "libcrypto"]),
            (["l", zip_archive], [CORE]),
            (["t", zip_archive], [CORE]),
            (["l", locked_zip], [CORE]),
            # Names from the test's folder: the zip written holds the tar.
            (["a", "-tzip", "new.zip", "archive.tar"], [CORE]),
            (["a", "-tzip", "-psecret", "locked-new.zip", "archive.tar"],
             [CORE, "libcrypto"]),
            # The data of encrypted entries goes through libzip, which
            # needs libcrypto.
            (["t", "-psecret", locked_zip],
             [CORE, ZIP_MODULE, "libzip", "libcrypto"]),
            (["l", tar_archive], [CORE, LIBARCHIVE_MODULE, "libarchive"]),
        )
        for args, wanted in cases:
            with self.subTest(args=args):
                opened = self.opened_by(*args)
                for name in MODULES + ("libzip", "libcrypto", "libarchive"):
                    self.assertEqual(name in opened, name in wanted, name)

    def test_without_the_libarchive_module_zip_and_7z_work(self):
        for kind in ("zip", "7z"):
            run = self.alone_qh([ZIP_MODULE], "t", self.archive_of(kind))
            self.assertEqual(run.result, SUCCESS, run.text)
        # 7z with PPMd is read by libarchive.
        ppmd = self.path("bsdtar-ppmd.7z")
        subprocess.run(["bsdtar", "-cf", ppmd, "--format", "7zip", "--options",
                        "7zip:compression=ppmd", "readme.txt"],
                       cwd=self.path("src-zip"), check=True)
        for archive in (self.archive_of("tar"), ppmd):
            run = self.alone_qh([ZIP_MODULE], "l", archive)
            self.assertEqual(run.result, UNSUPPORTED, run.text)
            self.assertIn(LIBARCHIVE_MODULE, run.text)
        # The 7z writer is the library's own; only PPMd is libarchive's.
        run = self.alone_qh([ZIP_MODULE], "a", "-t7z", self.path("new.7z"),
                            "readme.txt", cwd=self.path("src-zip"))
        self.assertEqual(run.result, SUCCESS, run.text)
        run = self.alone_qh([ZIP_MODULE], "a", "-t7z", "-m0=PPMd",
                            self.path("ppmd.7z"), "readme.txt",
                            cwd=self.path("src-zip"))
        self.assertEqual(run.result, UNSUPPORTED, run.text)
        self.assertIn(LIBARCHIVE_MODULE, run.text)
        self.assertFalse(os.path.exists(self.path("ppmd.7z")))

    def test_without_its_core_the_library_says_so(self):
        alone = self.path("no-core")
        os.makedirs(alone)
        for path in (QH, LIBRARY):
            shutil.copy(path, alone)
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        run = Run(subprocess.run([os.path.join(alone, "qh"), "l",
                                  self.archive_of("7z")], capture_output=True,
                                 env=env))
        self.assertEqual(run.result, 0x0F, run.text)
        self.assertIn(CORE, run.text)
        self.assertIn("cannot be loaded", run.text)

    def test_without_the_zip_module_only_encrypted_entries_fail(self):
        locked_zip = self.archive_of("zip", password="secret",
                                     name="locked.zip")
        new_zip = self.path("new.zip")
        for args in (["t", self.archive_of("7z")],
                     ["t", self.archive_of("tar")],
                     ["t", self.archive_of("zip")],
                     # The zip writer is the library's own, AES too.
                     ["a", "-tzip", new_zip, "readme.txt"],
                     ["a", "-tzip", "-psecret", new_zip, "readme.txt"]):
            run = self.alone_qh([LIBARCHIVE_MODULE], *args,
                                cwd=self.path("src-zip"))
            self.assertEqual(run.result, SUCCESS, run.text)
        for args in (["t", "-psecret", locked_zip], ["t", "-psecret", new_zip]):
            run = self.alone_qh([LIBARCHIVE_MODULE], *args)
            self.assertEqual(run.result, UNSUPPORTED, run.text)
            self.assertIn(ZIP_MODULE, run.text)


if __name__ == "__main__":
    unittest.main()
