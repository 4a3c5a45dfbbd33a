"""The command language as typed on Linux: switches written with '/', disk
names refused in paths of switches, the archives a command writes never
stored, names holding '\\' not stored; run through the built qh."""

import os
import shutil
import subprocess
import unittest
import zipfile

from archiver_run import (ArchiverTest, SUCCESS, USAGE, NOT_STORED,
                          make_tree)

TREE = {"a.cpp": b"int a;\n", "b.cpp": b"int b;\n", "notes.txt": b"notes\n",
        "sub/c.cpp": b"int c;\n"}
TREE_TOP = ["a.cpp", "archive.zip", "b.cpp", "notes.txt", "sub"]


def entry_names(archive):
    listing = subprocess.run(["bsdtar", "-tf", archive], check=True,
                             capture_output=True, text=True).stdout
    return sorted(name.rstrip("/") for name in listing.splitlines())


class LanguageLinuxTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = make_tree(self.path("work"), TREE)
        subprocess.run(["zip", "-qr", "archive.zip", "a.cpp", "b.cpp",
                        "notes.txt", "sub"], cwd=self.work, check=True)

    def run_in_work(self, *args):
        return self.qh(*args, cwd=self.work)

    def listing(self):
        return sorted(os.listdir(self.work))

    def test_slash_switches(self):
        # Each leaves a.cpp in place and changed, so overwriting shows.
        cases = [
            (("x", "archive.zip", "/y"), "int a;\n"),
            (("x", "archive.zip", "/aoa", "/r-", "*.cpp"), "int a;\n"),
            (("/y", "x", "archive.zip", "a.cpp"), "int a;\n"),
            (("x", "archive.zip", "/aos"), "changed"),
        ]
        for args, content in cases:
            with self.subTest(args=args):
                self.write_file("work/a.cpp", b"changed")
                run = self.run_in_work(*args)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(self.read_file("work/a.cpp").decode(),
                                 content)

    def test_slash_r_minus_lists_the_top_folder_only(self):
        run = self.run_in_work("l", "archive.zip", "/r-", "*.cpp")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(sorted(run.listed_names()), ["a.cpp", "b.cpp"])

    def test_paths_from_the_root_still_name_archives_and_folders(self):
        archive = os.path.join(self.work, "archive.zip")
        out = self.path("out")
        run = self.qh("x", archive, "-o" + out, "sub\\c.cpp")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.read_file("out/sub/c.cpp"), b"int c;\n")

    def test_a_bad_slash_switch_is_a_usage_error(self):
        for token, named in (("/aox", "-ao"), ("/r1", "/r1"),
                             ("/oc:\\soft", "-o")):
            with self.subTest(token=token):
                run = self.run_in_work("x", "archive.zip", token)
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn(named, run.text)
                self.assertEqual(self.listing(), sorted(TREE_TOP))

    def test_dash_ao_with_a_bad_mode_names_ao(self):
        run = self.run_in_work("x", "archive.zip", "-aox")
        self.assertEqual(run.result, USAGE, run.text)
        self.assertIn("switch -ao takes a, s, u or t: -aox", run.text)

    def test_disk_names_in_the_usage_texts_examples_are_refused(self):
        self.run_in_work("a", "archive.7z", "*.cpp")
        before = self.listing()
        examples = [
            ("x archive.zip -oc:\\soft *.cpp", "switch -o"),
            ("x archive.zip -oc:\\Doc", "switch -o"),
            ("a -tzip archive.zip *.cpp -wc:\\temp", "switch -w"),
            ("u archive.7z -u- -up0q3x2z0!c:\\diff\\diff.7z", "switch -u"),
            ("u archive.7z -u- -up0q0x2z0!C:diff.7z", "switch -u"),
            ("a -tzip archive.zip c:\\Dir1\\*.cpp", "disk name"),
        ]
        for line, named in examples:
            with self.subTest(line=line):
                run = self.run_in_work(*line.split())
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn(named, run.text)
                self.assertEqual(self.listing(), before)

    def test_network_names_in_paths_of_switches_are_refused(self):
        # '\\' separates folders here, so a network name taken as a path
        # would be a folder at the root.
        server = "qh-no-server-%d" % os.getpid()
        self.addCleanup(shutil.rmtree, "/" + server, ignore_errors=True)
        self.run_in_work("a", "archive.7z", "*.cpp")
        before = self.listing()
        cases = [
            ("x archive.zip -o\\\\%s\\soft" % server, "switch -o"),
            ("x archive.zip -o\\/%s/soft" % server, "switch -o"),
            ("a -tzip archive.zip *.cpp -w\\\\%s\\tmp" % server,
             "switch -w"),
            ("u archive.7z -u- -up0q0x2z0!\\\\%s\\diff.7z" % server,
             "switch -u"),
        ]
        for line, named in cases:
            with self.subTest(line=line):
                run = self.run_in_work(*line.split())
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn(named + " may not name a network folder",
                              run.text)
                self.assertEqual(self.listing(), before)
                self.assertFalse(os.path.exists("/" + server))

    def test_disk_and_network_names_as_archive_or_base_folder_are_refused(self):
        server = "qh-no-server-%d" % os.getpid()
        self.addCleanup(shutil.rmtree, "/" + server, ignore_errors=True)
        before = self.listing()
        cases = [
            ("a \\\\%s\\new.zip a.cpp" % server, "the archive"),
            ("x \\\\%s\\archive.zip" % server, "the archive"),
            ("a c:\\new.zip a.cpp", "the archive"),
            ("x archive.zip c:\\out\\", "the base folder"),
            ("x archive.zip \\\\%s\\out\\" % server, "the base folder"),
        ]
        for line, named in cases:
            with self.subTest(line=line):
                run = self.run_in_work(*line.split())
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn(named + " may not name a ", run.text)
                self.assertEqual(self.listing(), before)
                self.assertFalse(os.path.exists("/" + server))

    def test_a_path_from_the_root_with_two_slashes_stays_a_path(self):
        out = self.path("out")
        run = self.run_in_work("x", "archive.zip", "-o/" + out)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertTrue(os.path.isfile(os.path.join(out, "a.cpp")))

    def test_u_minus_with_a_new_archive_stores_only_the_differences(self):
        self.run_in_work("a", "archive.7z", "*.cpp", "notes.txt", "sub")
        base = self.read_file("work/archive.7z")
        os.makedirs(os.path.join(self.work, "diff"))
        self.write_file("work/diff/older.7z", b"an earlier difference")
        self.write_file("work/new.cpp", b"new")
        run = self.run_in_work("u", "archive.7z", "-u-",
                               "-up0q0x2z0!diff\\diff.7z")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.read_file("work/archive.7z"), base)
        # Not the base archive, not the new archive's folder: archive.zip
        # and new.cpp are what the base archive lacks.
        self.assertEqual(
            entry_names(os.path.join(self.work, "diff", "diff.7z")),
            ["archive.zip", "new.cpp"])

    def test_archives_the_command_writes_are_never_stored(self):
        # Each line runs twice: the second time its archives exist.
        cases = [
            ("u archive.zip -u- -up0q0x2z2!new.zip *.zip a.cpp",
             "new.zip", ["a.cpp"]),
            ("a -tzip all.zip -r *", "all.zip",
             ["a.cpp", "archive.zip", "b.cpp", "notes.txt", "sub",
              "sub/c.cpp"]),
            # Named, the new archive's folder is stored; the archive is not.
            ("u archive.zip -u- -up0q0x2z2!sub\\new.zip sub", "sub/new.zip",
             ["sub", "sub/c.cpp"]),
        ]
        for line, archive, names in cases:
            with self.subTest(line=line):
                for _ in range(2):
                    run = self.run_in_work(*line.split())
                    self.assertEqual(run.result, SUCCESS, run.text)
                    self.assertEqual(
                        entry_names(os.path.join(self.work, archive)), names)
                os.remove(os.path.join(self.work, archive))

    def test_u_minus_alone_writes_nothing_and_says_so(self):
        before = self.read_file("work/archive.zip")
        for args in (["-u-"], ["-u-", "-up0q0"]):
            with self.subTest(args=args):
                run = self.run_in_work("u", "archive.zip", *args, "*.cpp")
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn("nothing is written", run.text)
                self.assertEqual(self.read_file("work/archive.zip"), before)

    def test_a_name_holding_a_backslash_is_not_stored(self):
        self.write_file("work/sub/a\\b.txt", b"backslash")
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = "t." + kind
                run = self.run_in_work("a", "-t" + kind, archive, "-r", "*.txt")
                self.assertEqual(run.result, NOT_STORED, run.text)
                self.assertIn("not stored, the name holds \\", run.text)
                self.assertIn("sub/a\\b.txt", run.text)
                self.assertEqual(entry_names(os.path.join(self.work, archive)),
                                 ["notes.txt"])


if __name__ == "__main__":
    unittest.main()
