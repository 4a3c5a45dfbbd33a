"""Zip archives read through libzip: names as their writers meant them,
every method, damaged and hostile directories, links and modes, split
archives; archives written by Info-ZIP zip and Python's zipfile."""

import os
import stat
import subprocess
import unittest
import zipfile

from archiver_run import (ArchiverTest, DAMAGED, MTIME, PASSWORD, SUCCESS,
                          UNSUPPORTED, make_tree, snapshot)
import zip_fixtures

CP932_NAMES = ["表示.txt", "ソフト/能力.txt", "予定表.txt"]


class NameTest(ArchiverTest):
    # (stored bytes, flags, extra field, name meant)
    CASES = [
        ("日本語.txt".encode(), 0x800, b"", "日本語.txt"),
        (b"junk\x95", 0,
         zip_fixtures.unicode_path_field(b"junk\x95", "フィールド.txt"),
         "フィールド.txt"),
        # A Unicode Path field for another name is stale: CP932 decides.
        (b"bad\x95\x5c", 0,
         zip_fixtures.unicode_path_field(b"other", "no.txt"), "bad表"),
        ("ünï.txt".encode(), 0, b"", "ünï.txt"),
        ("表示.txt".encode("cp932"), 0, b"", "表示.txt"),
        ("ソ/能.txt".encode("cp932"), 0, b"", "ソ/能.txt"),
        # 0x82 without its trail byte is no CP932: the format's CP437.
        (b"caf\x82", 0, b"", "café"),
    ]

    def test_each_rule_gives_the_name_meant(self):
        archive = zip_fixtures.write_raw_names(
            self.path("names.zip"),
            [(raw, flags, extra, meant.encode())
             for raw, flags, extra, meant in self.CASES])
        run = self.qh("l", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(run.listed_names(),
                         [meant for _, _, _, meant in self.CASES])
        run = self.qh("x", archive, "-o" + self.path("out"))
        self.assertEqual(run.result, SUCCESS, run.text)
        for _, _, _, meant in self.CASES:
            with open(self.path("out", meant), "rb") as f:
                self.assertEqual(f.read(), meant.encode())

    def test_wildcards_and_tests_see_decoded_names(self):
        archive = self.cp932_zip()
        run = self.qh("t", archive, "表*.txt")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("OK      表示.txt", run.text)
        self.assertNotIn("予定表", run.text)
        run = self.qh("e", archive, "-o" + self.path("flat"), "能力.txt")
        self.assertEqual(os.listdir(self.path("flat")), ["能力.txt"])

    def test_cp932_names_extracted_and_added_again_are_the_same(self):
        archive = self.cp932_zip()
        self.assertEqual(self.qh("x", archive, "-o" + self.path("tree")).result,
                         SUCCESS)
        again = self.path("again.zip")
        run = self.qh("a", "-tzip", "-r", again, "*", cwd=self.path("tree"))
        self.assertEqual(run.result, SUCCESS, run.text)
        names = [n.rstrip("/") for n in self.qh("l", again).listed_names()]
        self.assertEqual(sorted(names), sorted(CP932_NAMES + ["ソフト"]))

    def test_delete_and_update_match_decoded_names(self):
        archive = self.cp932_zip()
        run = self.qh("d", archive, "表示.txt")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.qh("l", archive).listed_names(),
                         ["ソフト/能力.txt", "予定表.txt"])
        make_tree(self.path("disk"), {"予定表.txt": b"newer"},
                  mtime=MTIME + 100)
        run = self.qh("u", archive, "予定表.txt", cwd=self.path("disk"))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.qh("l", archive).listed_names(),
                         ["ソフト/能力.txt", "予定表.txt"])

    def test_name_flagged_utf8_with_other_bytes_is_refused(self):
        archive = zip_fixtures.write_raw_names(
            self.path("bad.zip"), [(b"bad\xff.txt", 0x800, b"", b"x"),
                                   (b"good.txt", 0, b"", b"y")])
        for command in ("l", "t", "x"):
            run = self.qh(command, archive, "-o" + self.path("out"))
            self.assertEqual(run.result, DAMAGED, run.text)
            self.assertIn("marked as UTF-8", run.text)

    def cp932_zip(self):
        return zip_fixtures.write_raw_names(
            self.path("cp932.zip"),
            [(name.encode("cp932"), 0, b"", name.encode())
             for name in CP932_NAMES])


class MethodTest(ArchiverTest):
    DATA = b"some text to compress\n" * 20000 + os.urandom(70_000)

    def test_every_method_zipfile_writes(self):
        for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED,
                       zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA):
            with self.subTest(method=method):
                archive = self.path("m%d.zip" % method)
                with zipfile.ZipFile(archive, "w", method) as z:
                    z.writestr("empty.txt", b"")
                    z.writestr("data.bin", self.DATA)
                self.assert_reads(archive, {"empty.txt": b"",
                                            "data.bin": self.DATA})

    def test_methods_libzip_leaves_to_others(self):
        archive = zip_fixtures.write_with_method(self.path("z.zip"), [
            ("zstd.bin", 93, self.DATA), ("xz.bin", 95, self.DATA),
            ("empty.bin", 93, b"")])
        self.assert_reads(archive, {"zstd.bin": self.DATA,
                                    "xz.bin": self.DATA, "empty.bin": b""})

    def test_deflate64_entries_read_exactly(self):
        # Runs longer than Deflate's 258 (length code 285 with its 16 bits),
        # repeats farther back than 32 KiB (distance codes 30 and 31), a
        # stored block; Info-ZIP unzip reads the same bytes.
        far, farther = os.urandom(40000), os.urandom(60000)
        contents = {
            "runs.bin": b"a" * 70000 + b"b" * 300 + b"a" * 65538,
            "far.bin": far + b"-" + far + farther + b"+" + farther,
            "text.txt": b"".join(b"line %d of the text\n" % (i % 700)
                                 for i in range(20000)),
            "tiny.txt": b"x", "empty.bin": b""}
        archive = zip_fixtures.write_with_method(
            self.path("d64.zip"),
            [(name, 9, data) for name, data in contents.items()])
        for name, data in contents.items():
            unzipped = subprocess.run(["unzip", "-p", archive, name],
                                      capture_output=True, check=True)
            self.assertEqual(unzipped.stdout, data, name)
        self.assert_reads(archive, contents)

    def test_damaged_deflate64_entry_fails(self):
        data = os.urandom(5000) * 20
        start = 30 + len("d.bin")
        packed = len(zip_fixtures.compressed(9, data))
        # A bit in a block header, one in the last codes before the end.
        for where in (start, start + packed - 3):
            with self.subTest(where=where):
                archive = zip_fixtures.write_with_method(
                    self.path("d.zip"), [("d.bin", 9, data)])
                self.flip_byte(archive, where)
                run = self.qh("t", archive)
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertIn("FAILED  d.bin", run.text)

    def test_damaged_stream_of_our_own_decoder_fails(self):
        archive = zip_fixtures.write_with_method(
            self.path("z.zip"), [("xz.bin", 95, self.DATA)])
        self.flip_byte(archive, 30 + len("xz.bin") + 200)
        run = self.qh("t", archive)
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertIn("FAILED  xz.bin", run.text)

    def test_unsupported_method_named_and_the_rest_still_read(self):
        for method, name in ((98, "PPMd"), (6, "Implode")):
            with self.subTest(method=name):
                archive = self.path("u%d.zip" % method)
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("odd.bin", b"odd")
                    z.writestr("fine.txt", b"fine")
                zip_fixtures.set_method(archive, "odd.bin", method)
                run = self.qh("t", archive)
                self.assertEqual(run.result, UNSUPPORTED, run.text)
                self.assertIn("FAILED  odd.bin: the method %s" % name,
                              run.text)
                self.assertIn("OK      fine.txt", run.text)

    def assert_reads(self, archive, contents):
        run = self.qh("t", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        out = self.path("out-" + os.path.basename(archive))
        run = self.qh("x", archive, "-o" + out)
        self.assertEqual(run.result, SUCCESS, run.text)
        for name, data in contents.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)


class DirectoryTest(ArchiverTest):
    def test_cut_off_end_record_is_damaged(self):
        archive = self.info_zip()
        size = os.path.getsize(archive)
        for cut in (10, 22, size // 2):
            with self.subTest(cut=cut):
                with open(archive, "rb") as f:
                    data = f.read()[:size - cut]
                damaged = self.path("cut%d.zip" % cut)
                with open(damaged, "wb") as f:
                    f.write(data)
                for command in ("l", "t", "x"):
                    run = self.qh(command, damaged, "-o" + self.path("out"))
                    self.assertEqual(run.result, DAMAGED, run.text)
                    self.assertIn("no valid central directory", run.text)
                    self.assertNotIn("OK", run.text)
                self.assertFalse(os.path.exists(self.path("out", "tool")))

    def test_entries_sharing_data_are_refused(self):
        for zip64 in (False, True):
            with self.subTest(zip64=zip64):
                archive = zip_fixtures.overlapping(
                    self.path("bomb%d.zip" % zip64), b"A" * 1_000_000, zip64)
                for command in ("t", "x"):
                    run = self.qh(command, archive, "-o" + self.path("out"))
                    self.assertEqual(run.result, DAMAGED, run.text)
                    self.assertNotIn("Everything is OK", run.text)
                self.assertFalse(os.path.exists(self.path("out")))

    def test_split_archive_is_named_multi_volume(self):
        # In two parts the last is disk 1, in four disk 3.
        for size, parts in ((100_000, 2), (200_000, 4)):
            source = make_tree(self.path("src%d" % parts),
                               {"big.bin": os.urandom(size)})
            archive = self.path("split%d.zip" % parts)
            subprocess.run(["zip", "-q", "-s", "64k", archive, "big.bin"],
                           cwd=source, check=True)
            self.assertTrue(os.path.exists(archive[:-2] + "%02d" % (parts - 1)))
            for part in (archive, archive[:-2] + "01"):
                with self.subTest(part=part):
                    run = self.qh("t", part)
                    self.assertEqual(run.result, UNSUPPORTED, run.text)
                    self.assertIn("multi-volume", run.text)

    def test_packed_sizes_from_the_central_directory(self):
        archive = self.path("p.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("text.txt", b"a" * 10000)
        packed = zipfile.ZipFile(archive).getinfo("text.txt").compress_size
        line = [l for l in self.qh("l", archive).text.split("\r\n")
                if l.endswith("text.txt")][0]
        self.assertEqual(line.split()[3:5], ["10000", str(packed)])

    def info_zip(self):
        source = make_tree(self.path("src"), {"tool": b"#!/bin/sh\n" * 50,
                                              "notes.txt": b"n" * 3000})
        archive = self.path("info.zip")
        subprocess.run(["zip", "-qry", archive, "tool", "notes.txt"],
                       cwd=source, check=True)
        return archive


class ModeAndLinkTest(ArchiverTest):
    def test_modes_links_and_times_from_info_zip(self):
        for password in (None, "pw"):
            with self.subTest(password=password):
                source = self.path("src-%s" % password)
                make_tree(source, {"tool": b"#!/bin/sh\n", "target.txt": b"t"},
                          mtime=MTIME + 1)
                os.chmod(os.path.join(source, "tool"), 0o755)
                os.symlink("target.txt", os.path.join(source, "link"))
                archive = self.path("l-%s.zip" % password)
                args = ["zip", "-qry"] + (["-P", password] if password else [])
                subprocess.run(args + [archive, "tool", "target.txt", "link"],
                               cwd=source, check=True)
                out = self.path("out-%s" % password)
                run = self.qh("x", archive, "-o" + out,
                              *(["-p" + password] if password else []))
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(os.readlink(os.path.join(out, "link")),
                                 "target.txt")
                info = os.stat(os.path.join(out, "tool"))
                self.assertTrue(info.st_mode & stat.S_IXUSR)
                # The extended timestamp keeps the odd second.
                self.assertEqual(int(info.st_mtime), MTIME + 1)

    def test_encrypted_link_with_wrong_password_is_not_made(self):
        source = make_tree(self.path("src"), {"target.txt": b"t"})
        os.symlink("target.txt", os.path.join(source, "link"))
        archive = self.path("e.zip")
        subprocess.run(["zip", "-qry", "-P", "right", archive, "link",
                        "target.txt"], cwd=source, check=True)
        run = self.qh("x", archive, "-o" + self.path("out"), "-pwrong")
        self.assertEqual(run.result, PASSWORD, run.text)
        self.assertFalse(os.path.lexists(self.path("out", "link")))

    def test_bsdtar_zip_reads_as_before(self):
        archive = self.archive_of("zip")
        run = self.qh("x", archive, "-o" + self.path("out"))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(snapshot(self.path("out")),
                         snapshot(self.path("src-zip")))


if __name__ == "__main__":
    unittest.main()
