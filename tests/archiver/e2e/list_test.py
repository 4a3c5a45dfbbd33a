"""qh l through the real library, on archives written by other tools."""

import os
import subprocess
import unittest
import zipfile

from archiver_run import (ALL_KINDS, ArchiverTest, SUCCESS, SKIPPED, USAGE,
                          NOT_FOUND, NOT_ARCHIVE, tree_names)


class ListTest(ArchiverTest):
    def test_every_kind_lists_every_entry(self):
        for kind in ALL_KINDS:
            with self.subTest(kind=kind):
                run = self.qh("l", self.archive_of(kind))
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(run.returncode, 0)
                names = {n.rstrip("/") for n in run.listed_names()}
                # An ISO image holds its root folder as ".".
                root = {"."} if kind == "iso" else set()
                self.assertEqual(names, tree_names() | root, run.text)

    def test_sizes_packed_sizes_and_totals_of_a_zip(self):
        archive = self.archive_of("zip")
        run = self.qh("l", archive)
        with zipfile.ZipFile(archive) as z:
            infos = {i.filename: i for i in z.infolist()}
        for line in run.text.split("\r\n"):
            name = line[59:]
            if name in infos:
                size, packed = line[31:43], line[44:56]
                self.assertEqual(int(size), infos[name].file_size, line)
                self.assertEqual(int(packed), infos[name].compress_size, line)
        totals = run.text.split("\r\n")[-2]
        self.assertIn(str(sum(i.file_size for i in infos.values())), totals)
        self.assertIn("6 files, 5 folders", totals)

    def test_r_minus_lists_the_root_only_and_wildcards_select(self):
        archive = self.archive_of("zip")
        cases = [
            (("-r-", "*.txt"), {"readme.txt", "with blank.txt", "empty.txt"}),
            (("*.md",), {"nested/deeper/notes.md"}),
            (("*.*", "-x!*.txt", "-x!*.bin"), {"nested/deeper/notes.md"}),
            (("nested\\deeper\\*.bin",), {"nested/deeper/deepest/data.bin"}),
            (("-r-", "empty folder"), {"empty folder/"}),
            (("no such name",), set(), SKIPPED),
        ]
        for args, expected, *result in cases:
            with self.subTest(args=args):
                run = self.qh("l", archive, *args)
                self.assertEqual(run.result, result[0] if result else SUCCESS,
                                 run.text)
                self.assertEqual(set(run.listed_names()), expected)

    def test_list_file_selects_names(self):
        archive = self.archive_of("zip")
        self.write_file("names.lst", b'"with blank.txt"\r\n*.md\n')
        run = self.qh("l", archive, "@names.lst")
        self.assertEqual(set(run.listed_names()),
                         {"with blank.txt", "nested/deeper/notes.md"})

    def test_utf8_flagged_names_under_the_c_locale(self):
        path = self.path("utf8.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("caf\u00e9/\u00fcber.txt", b"x")
        env = dict(os.environ, LC_ALL="C", LANG="C")
        run = subprocess.run([os.environ["QH"], "l", path],
                             capture_output=True, env=env)
        self.assertIn("caf\u00e9/\u00fcber.txt".encode(), run.stdout)

    def test_symlinks_show_their_target(self):
        source = self.path("links")
        os.makedirs(source)
        self.write_file("links/target.txt", b"t")
        os.symlink("target.txt", self.path("links", "link"))
        subprocess.run(["bsdtar", "-cf", self.path("l.tar"), "target.txt",
                        "link"], cwd=source, check=True)
        run = self.qh("l", "l.tar")
        self.assertIn("link -> target.txt", run.listed_names())

    def test_failures_before_any_entry(self):
        self.write_file("text.txt", b"just some text\n" * 10)
        self.write_file("empty.zip", b"")
        os.makedirs(self.path("folder.zip"))
        cases = [
            (("l", "missing.zip"), NOT_FOUND, "missing.zip"),
            (("l", "text.txt"), NOT_ARCHIVE, "text.txt"),
            (("l", "empty.zip"), NOT_ARCHIVE, "empty.zip"),
            (("l", "folder.zip"), NOT_ARCHIVE, "folder.zip"),
            (("l",), USAGE, "no archive"),
            (("l", "a.zip", "-q"), USAGE, "-q"),
            (("z", "a.zip"), USAGE, "unknown command: z"),
            (("l", "a.zip", "@missing.lst"), USAGE, "missing.lst"),
        ]
        for args, result, named in cases:
            with self.subTest(args=args):
                run = self.qh(*args)
                self.assertEqual(run.result, result, run.text)
                self.assertEqual(run.returncode, result)
                self.assertIn(named, run.text)
                self.assertTrue(run.text.endswith("\r\n"))

    def test_a_listing_too_long_for_the_buffer_keeps_head_and_totals(self):
        path = self.path("many.zip")
        with zipfile.ZipFile(path, "w") as z:
            for i in range(2000):
                z.writestr("file%05d.txt" % i, b"")
        run = self.qh("l", path)
        self.assertEqual(run.result, SUCCESS)
        self.assertLess(len(run.report), 32768)
        lines = run.text.split("\r\n")
        self.assertRegex(run.text, r"\.\.\. \d+ lines left out \.\.\.")
        self.assertEqual(lines[-2].split()[-4:], ["2000", "files,", "0",
                                                   "folders"])
        self.assertIn("file00000.txt", run.text)


if __name__ == "__main__":
    unittest.main()
