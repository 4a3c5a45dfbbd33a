"""qh a, u and d through the real library, read back by independent tools."""

import os
import subprocess
import unittest
import zipfile

from archiver_run import (ArchiverTest, TREE, MTIME, make_tree, snapshot,
                          tree_names, SUCCESS, USAGE, NOT_FOUND, NOT_ARCHIVE,
                          UNSUPPORTED, NOT_STORED)

# The standard tree and files of several MB, one compressible, one not.
BIG_TREE = dict(TREE, **{
    "big/random.bin": os.urandom(3_000_000),
    "big/text.txt": b"".join(b"line %d of a long text\n" % i
                             for i in range(200_000)),
})

# How each independent tool extracts an archive into a folder.
EXTRACTORS = {
    "zip": [["unzip", "-q", "{archive}", "-d", "{out}"],
            ["bsdtar", "-xf", "{archive}", "-C", "{out}"]],
    "7z": [["bsdtar", "-xf", "{archive}", "-C", "{out}"]],
}


class WriteTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        make_tree(os.path.join(self.work, "docs"), TREE)

    def add(self, archive, *args):
        return self.qh("a", archive, *args, cwd=self.work)

    def extracted(self, tool, archive):
        out = self.path("out-" + os.path.basename(tool[0]) + "-" +
                        os.path.basename(archive))
        os.makedirs(out)
        subprocess.run([a.format(archive=archive, out=out) for a in tool],
                       check=True, capture_output=True)
        return out

    def entry_names(self, archive):
        listing = subprocess.run(["bsdtar", "-tf", archive], check=True,
                                 capture_output=True, text=True).stdout
        return sorted(name.rstrip("/") for name in listing.splitlines())

    def assert_tests_ok(self, archive):
        run = self.qh("t", archive)
        self.assertEqual(run.result, SUCCESS, run.text)

    def test_round_trip_through_every_reader(self):
        make_tree(os.path.join(self.work, "docs"), BIG_TREE)
        source = snapshot(os.path.join(self.work, "docs"))
        for kind, tools in EXTRACTORS.items():
            archive = os.path.join(self.work, "new." + kind)
            run = self.add(archive, "docs\\*")
            self.assertEqual(run.result, SUCCESS, run.text)
            self.assert_tests_ok(archive)
            for tool in tools:
                with self.subTest(kind=kind, tool=tool[0]):
                    out = self.extracted(tool, archive)
                    self.assertEqual(snapshot(os.path.join(out, "docs")),
                                     source)
        with zipfile.ZipFile(os.path.join(self.work, "new.zip")) as z:
            for name, data in BIG_TREE.items():
                if data is not None:
                    self.assertEqual(z.read("docs/" + name), data, name)
            utf8 = [i for i in z.infolist() if not i.filename.isascii()]
            self.assertTrue(utf8 and all(i.flag_bits & 0x800 for i in utf8))

    def test_the_native_type_is_the_default_and_extensions_choose(self):
        for name, kind in (("plain", "7z"), ("a.zip", "zip"), ("b.ZIP", "zip"),
                           ("c.7z", "7z"), ("d.tar", "7z")):
            with self.subTest(name=name):
                self.assertEqual(self.add(name, "docs").result, SUCCESS)
                with open(os.path.join(self.work, name), "rb") as f:
                    magic = f.read(2)
                self.assertEqual(magic, b"PK" if kind == "zip" else b"7z")

    def test_type_switch_and_existing_archives(self):
        zip_path = os.path.join(self.work, "x.zip")
        self.assertEqual(self.add("x.zip", "-tzip", "docs").result, SUCCESS)
        before = self.read_file("work/x.zip")
        for args, result in ((["-t7z"], USAGE), (["-ttar"], USAGE),
                             (["-tZIP"], SUCCESS)):
            with self.subTest(args=args):
                run = self.add("x.zip", *args, "docs\\readme.txt")
                self.assertEqual(run.result, result, run.text)
        # An existing zip keeps its type whatever its name says.
        os.rename(zip_path, os.path.join(self.work, "x.7z"))
        self.assertEqual(self.add("x.7z", "docs").result, SUCCESS)
        self.assertEqual(self.read_file("work/x.7z")[:2], b"PK")
        self.assertNotEqual(before, b"")

    def test_a_file_that_is_no_archive_is_never_written_over(self):
        for name in ("notes.zip", "notes.7z", "empty.zip"):
            with self.subTest(name=name):
                data = b"" if name == "empty.zip" else b"my only copy\n"
                self.write_file("work/" + name, data)
                for command in ("a", "u", "d"):
                    run = self.qh(command, name, "docs", cwd=self.work)
                    self.assertEqual(run.result, NOT_ARCHIVE, run.text)
                    self.assertEqual(self.read_file("work/" + name), data)

    def test_update_replaces_older_entries_and_adds_new_files(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = "u." + kind
                self.assertEqual(self.add(archive, "docs").result, SUCCESS)
                changed = os.path.join(self.work, "docs", "readme.txt")
                with open(changed, "wb") as f:
                    f.write(b"changed\n")
                os.utime(changed, (MTIME + 10, MTIME + 10))
                self.write_file("work/docs/added.txt", b"new file\n")
                run = self.qh("u", archive, "docs", cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("Updating docs/readme.txt", run.text)
                self.assertIn("Adding   docs/added.txt", run.text)
                self.assertNotIn("notes.md", run.text)
                out = self.extracted(EXTRACTORS[kind][0],
                                     os.path.join(self.work, archive))
                self.assertEqual(snapshot(os.path.join(out, "docs")),
                                 snapshot(os.path.join(self.work, "docs")))
                os.remove(os.path.join(self.work, "docs", "added.txt"))
                os.utime(changed, (MTIME, MTIME))
                with open(changed, "wb") as f:
                    f.write(TREE["readme.txt"])
                os.utime(changed, (MTIME, MTIME))

    def test_unchanged_update_leaves_the_archive_untouched(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = os.path.join(self.work, "same." + kind)
                self.add(archive, "docs")
                before = os.stat(archive)
                run = self.qh("u", archive, "docs", cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("nothing to change", run.text)
                self.assertEqual(os.stat(archive).st_ino, before.st_ino)

    def test_delete_entry_by_entry(self):
        names = ["docs/" + n for n in tree_names(TREE)] + ["docs"]
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = os.path.join(self.work, "d." + kind)
                self.add(archive, "docs")
                run = self.qh("d", archive, "-r", "*.md", cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("Deleting docs/nested/deeper/notes.md", run.text)
                left = [n for n in names if not n.endswith(".md")]
                self.assertEqual(self.entry_names(archive), sorted(left))
                run = self.qh("d", archive, "docs\\nested\\deeper",
                              cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                left = [n for n in left
                        if not n.startswith("docs/nested/deeper")]
                self.assertEqual(self.entry_names(archive), sorted(left))
                self.assert_tests_ok(archive)
                out = self.extracted(EXTRACTORS[kind][0], archive)
                with open(os.path.join(out, "docs", "readme.txt"), "rb") as f:
                    self.assertEqual(f.read(), TREE["readme.txt"])

    def test_deleting_every_entry_leaves_a_valid_empty_archive(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = os.path.join(self.work, "all." + kind)
                self.add(archive, "docs")
                run = self.qh("d", archive, "*", cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertTrue(os.path.exists(archive))
                self.assertEqual(self.entry_names(archive), [])
                self.assert_tests_ok(archive)
                if kind == "zip":
                    with zipfile.ZipFile(archive) as z:
                        self.assertEqual(z.namelist(), [])
                    # Info-ZIP reads it too, as a zip without entries.
                    check = subprocess.run(["unzip", "-l", archive],
                                           capture_output=True)
                    self.assertIn(b"zipfile is empty", check.stdout + check.stderr)

    def test_delete_takes_no_base_folder(self):
        # "d archive docs\" would otherwise delete every entry.
        archive = os.path.join(self.work, "keep.zip")
        self.add(archive, "docs")
        before = self.read_file("work/keep.zip")
        run = self.qh("d", archive, "docs\\", cwd=self.work)
        self.assertEqual(run.result, USAGE, run.text)
        self.assertEqual(self.read_file("work/keep.zip"), before)

    def test_delete_from_a_missing_archive(self):
        run = self.qh("d", "none.zip", "*", cwd=self.work)
        self.assertEqual(run.result, NOT_FOUND, run.text)
        self.assertFalse(os.path.exists(os.path.join(self.work, "none.zip")))

    def test_recursion_switches_and_base_folder(self):
        cases = [
            (["docs\\*.txt"], {"docs/readme.txt", "docs/with blank.txt",
                               "docs/empty.txt"}),
            (["-r", "docs\\*.md"], {"docs/nested/deeper/notes.md"}),
            (["-r0", "docs\\*.md", "docs\\readme.txt"],
             {"docs/nested/deeper/notes.md", "docs/readme.txt"}),
            (["docs\\", "*.txt"], {"readme.txt", "with blank.txt",
                                   "empty.txt"}),
            (["docs/", "nested", "-x!nested\\deeper\\deepest"],
             {"nested", "nested/deeper", "nested/deeper/notes.md"}),
            (["docs\\nested\\deeper", "-xr!*.bin"],
             {"docs/nested/deeper", "docs/nested/deeper/notes.md",
              "docs/nested/deeper/deepest"}),
            (["-ir!*.md"], {"docs/nested/deeper/notes.md"}),
        ]
        for i, (args, expected) in enumerate(cases):
            with self.subTest(args=args):
                archive = os.path.join(self.work, "r%d.zip" % i)
                run = self.add(archive, *args)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(set(self.entry_names(archive)), expected)

    def test_a_folder_of_many_entries_is_scanned_as_a_small_one(self):
        # Enough entries that the scan looks at them all at once: files, a
        # link, a folder, a fifo, the archive itself and an excluded name.
        big = os.path.join(self.work, "big")
        files = {"f%03d.txt" % i: b"%d" % i for i in range(300)}
        make_tree(big, dict(files, **{"sub/inner.md": b"inner"}))
        os.symlink("f001.txt", os.path.join(big, "link"))
        os.mkfifo(os.path.join(big, "fifo"))
        taken = {"big/" + name for name in files} | {"big/link", "big/sub"}
        whole = taken | {"big", "big/sub/inner.md"}
        cases = [
            # (arguments, result: the fifo is not stored, entries)
            (["big"], NOT_STORED, whole),
            (["big\\*"], NOT_STORED, whole - {"big"}),
            (["-r", "big\\f1*.txt"], SUCCESS, {n for n in taken if "/f1" in n}),
            (["big", "-x!big\\f007.txt"], NOT_STORED, whole - {"big/f007.txt"}),
        ]
        for kind in EXTRACTORS:
            for i, (args, result, expected) in enumerate(cases):
                with self.subTest(kind=kind, args=args):
                    archive = os.path.join(big, "self%d.%s" % (i, kind))
                    run = self.add(archive, *args)
                    self.assertEqual(run.result, result, run.text)
                    if result == NOT_STORED:
                        self.assertIn("not a file, folder or link: big/fifo",
                                      run.text)
                    self.assertEqual(set(self.entry_names(archive)), expected)
                    out = self.extracted(EXTRACTORS[kind][-1], archive)
                    if "big/f150.txt" in expected:
                        with open(os.path.join(out, "big", "f150.txt"), "rb") as f:
                            self.assertEqual(f.read(), b"150")
                    if "big/link" in expected:
                        self.assertEqual(os.readlink(
                            os.path.join(out, "big", "link")), "f001.txt")
                    os.remove(archive)

    def test_list_files_name_what_to_add(self):
        self.write_file("work/list.txt",
                        b'"docs\\with blank.txt"\r\ndocs\\nested\\*.md\n')
        run = self.add("l.zip", "-r", "@list.txt")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.entry_names(os.path.join(self.work, "l.zip")),
                         ["docs/nested/deeper/notes.md", "docs/with blank.txt"])

    def test_names_that_break_the_rules_are_refused(self):
        for name in ("c:\\docs\\*.txt", "\\\\server\\share\\x", "/etc/passwd",
                     "docs\\", "docs\\n?sted\\x.md", "..\\outside",
                     "docs/../../x"):
            with self.subTest(name=name):
                run = self.add("bad.zip", "docs\\readme.txt", name)
                self.assertEqual(run.result, USAGE, run.text)
                self.assertIn(name, run.text)
                self.assertFalse(os.path.exists(
                    os.path.join(self.work, "bad.zip")))

    def test_names_that_match_nothing_are_reported(self):
        run = self.add("m.zip", "docs\\readme.txt", "missing*.doc")
        self.assertEqual(run.result, NOT_STORED, run.text)
        self.assertIn("no file matches missing*.doc", run.text)
        self.assertEqual(self.entry_names(os.path.join(self.work, "m.zip")),
                         ["docs/readme.txt"])
        run = self.add("none.zip", "missing.txt")
        self.assertEqual(run.result, NOT_STORED, run.text)
        self.assertFalse(os.path.exists(os.path.join(self.work, "none.zip")))

    def test_the_archive_is_not_added_to_itself(self):
        self.assertEqual(self.add("self.zip", "*").result, SUCCESS)
        run = self.qh("u", "self.zip", "*", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertNotIn("self.zip", self.entry_names(
            os.path.join(self.work, "self.zip")))

    def test_an_empty_file_is_stored_with_no_data(self):
        for method in ([], ["-mm=Deflate"], ["-mm=BZip2"], ["-mmt=4"]):
            with self.subTest(method=method):
                source = make_tree(self.path("src"), {"empty.txt": b"",
                                                      "full.txt": b"f" * 5000})
                archive = self.path("e%d.zip" % len(os.listdir(self.dir)))
                run = self.qh("a", "-tzip", *method, archive, "empty.txt",
                              "full.txt", cwd=source)
                self.assertEqual(run.result, 0, run.text)
                with zipfile.ZipFile(archive) as z:
                    empty = z.getinfo("empty.txt")
                    self.assertEqual((empty.compress_type,
                                      empty.compress_size),
                                     (zipfile.ZIP_STORED, 0))
                    self.assertNotEqual(z.getinfo("full.txt").compress_type,
                                        zipfile.ZIP_STORED)
                    self.assertIsNone(z.testzip())

    def test_what_deflate_does_not_make_smaller_is_stored(self):
        files = {"tiny.txt": b"hi\n", "random5k.bin": os.urandom(5000),
                 "random600k.bin": os.urandom(600_000),
                 "text.txt": b"the same line\n" * 50_000}
        source = make_tree(self.path("src"), files)
        archives = []
        for threads in ("-mmt=1", "-mmt=4"):
            archive = self.path("s%s.zip" % threads)
            run = self.qh("a", "-tzip", threads, archive, *files, cwd=source)
            self.assertEqual(run.result, 0, run.text)
            with zipfile.ZipFile(archive) as z:
                for name, data in files.items():
                    info = z.getinfo(name)
                    self.assertEqual(info.compress_type == zipfile.ZIP_STORED,
                                     name != "text.txt", name)
                    self.assertEqual(z.read(name), data)
            subprocess.run(["unzip", "-tq", archive], check=True,
                           capture_output=True)
            archives.append(self.read_file(os.path.basename(archive)))
        self.assertEqual(archives[0], archives[1])

    def test_links_are_stored_as_links(self):
        os.symlink("readme.txt", os.path.join(self.work, "docs", "link"))
        for kind in EXTRACTORS:
            with self.subTest(kind=kind):
                archive = os.path.join(self.work, "links." + kind)
                self.assertEqual(self.add(archive, "docs").result, SUCCESS)
                out = self.extracted(EXTRACTORS[kind][-1], archive)
                self.assertEqual(os.readlink(os.path.join(out, "docs", "link")),
                                 "readme.txt")

    def test_modes_and_the_archive_mode_are_kept(self):
        script = os.path.join(self.work, "docs", "run.sh")
        self.write_file("work/docs/run.sh", b"#!/bin/sh\n")
        os.chmod(script, 0o750)
        archive = os.path.join(self.work, "modes.zip")
        self.add(archive, "docs")
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.getinfo("docs/run.sh").external_attr >> 16 & 0o7777,
                             0o750)
        os.chmod(archive, 0o640)
        self.write_file("work/docs/later.txt", b"later\n")
        self.assertEqual(self.qh("u", archive, "docs", cwd=self.work).result,
                         SUCCESS)
        self.assertEqual(os.stat(archive).st_mode & 0o7777, 0o640)

    def test_an_archive_named_through_a_link_stays_a_link(self):
        real = os.path.join(self.work, "real.zip")
        self.add(real, "docs\\readme.txt")
        os.symlink("real.zip", os.path.join(self.work, "alias.zip"))
        run = self.add("alias.zip", "docs\\empty.txt")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertTrue(os.path.islink(os.path.join(self.work, "alias.zip")))
        self.assertEqual(self.entry_names(real),
                         ["docs/empty.txt", "docs/readme.txt"])

    def test_an_archive_named_through_a_dangling_link_is_written_there(self):
        os.makedirs(os.path.join(self.work, "store"))
        for link, target, written in [
                ("new.zip", "store/new.zip", "store/new.zip"),
                ("hop.zip", "store/end.zip", None),
                ("chain.zip", "hop.zip", "store/end.zip"),
                ("abs.zip", os.path.join(self.work, "store", "abs.zip"),
                 "store/abs.zip")]:
            os.symlink(target, os.path.join(self.work, link))
            if written is None:
                continue
            with self.subTest(link=link):
                run = self.add(link, "docs\\readme.txt")
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertTrue(os.path.islink(os.path.join(self.work, link)))
                self.assertEqual(self.entry_names(
                    os.path.join(self.work, written)), ["docs/readme.txt"])
        os.symlink("loop.zip", os.path.join(self.work, "loop.zip"))
        run = self.add("loop.zip", "docs\\readme.txt")
        self.assertNotEqual(run.result, SUCCESS, run.text)
        self.assertTrue(os.path.islink(os.path.join(self.work, "loop.zip")))

    def test_sfx_is_refused_and_nothing_is_written(self):
        for args in (["-sfx"], ["-sfx7z.sfx"]):
            with self.subTest(args=args):
                run = self.add("s.exe", *args, "docs")
                self.assertEqual(run.result, UNSUPPORTED, run.text)
                self.assertIn("self-extracting", run.text)
                self.assertEqual(os.listdir(self.work), ["docs"])

    def test_the_usage_text_examples_as_written(self):
        make_tree(self.work, {"subdir/a.txt": b"a", "subdir/deep/b.txt": b"b",
                              "src/x.cpp": b"x", "src/sub/y.h": b"y",
                              "src/z.c": b"z", "DIR1/d/e.cpp": b"e",
                              "one.txt": b"1", "temp.txt": b"t",
                              "old.bak": b"o", "report.doc": b"r"})
        examples = [
            ("a -tzip archive.zip subdir\\*", "archive.zip",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt"}),
            ("a archive.7z subdir\\* -ms=off", "archive.7z",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt"}),
            ("a -tzip r.zip -r src\\*.cpp src\\*.h", "r.zip",
             {"src/x.cpp", "src/sub/y.h"}),
            ("a -tzip src.zip *.txt -ir!DIR1\\*.cpp", "src.zip",
             {"one.txt", "temp.txt", "DIR1/d/e.cpp"}),
            ("a -tzip x.zip *.txt -x!temp.*", "x.zip", {"one.txt"}),
            ("a -tzip archive.zip *.bak *.doc", "archive.zip",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt", "old.bak",
              "report.doc"}),
            ("d archive.zip *.bak", "archive.zip",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt",
              "report.doc"}),
            # -r- is d's default: only the top folder's *.txt would go, and
            # there is none.
            ("d archive.7z *.txt -ms=off", "archive.7z",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt"}, NOT_STORED),
            ("d archive.7z -r *.txt -ms=off", "archive.7z", {"subdir/deep"}),
            ("u archive.zip *.doc", "archive.zip",
             {"subdir/a.txt", "subdir/deep", "subdir/deep/b.txt",
              "report.doc"}),
        ]
        for line, archive, names, *result in examples:
            with self.subTest(line=line):
                run = self.qh(*line.split(), cwd=self.work)
                self.assertEqual(run.result, result[0] if result else SUCCESS,
                                 run.text)
                self.assertEqual(
                    set(self.entry_names(os.path.join(self.work, archive))),
                    names)

    def test_hide_is_accepted(self):
        self.assertEqual(self.add("h.zip", "-hide", "docs").result, SUCCESS)


if __name__ == "__main__":
    unittest.main()
