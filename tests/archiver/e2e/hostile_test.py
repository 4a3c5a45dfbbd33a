"""Hostile archives, crafted with Python's zipfile and tarfile: nothing is
written outside the output folder, and each ends with an error result and
a report, never a crash or a hang."""

import io
import os
import struct
import subprocess
import tarfile
import unittest
import zipfile

from archiver_run import (ArchiverTest, SUCCESS, DAMAGED, UNSAFE,
                          WRITE_ERROR, snapshot)


def tar_with(path, entries):
    """entries: (name, tarfile type, link target or data; a folder's value
    is not used)."""
    with tarfile.open(path, "w") as tar:
        for name, kind, value in entries:
            info = tarfile.TarInfo(name)
            info.type = kind
            if kind == tarfile.REGTYPE:
                info.size = len(value)
                tar.addfile(info, io.BytesIO(value))
            elif kind == tarfile.DIRTYPE:
                tar.addfile(info)
            else:
                info.linkname = value
                tar.addfile(info)
    return path


def zip_with(path, entries):
    """entries: (name, data) or (name, data, unix mode)."""
    with zipfile.ZipFile(path, "w") as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry[0], date_time=(2020, 1, 1, 0, 0, 0))
            if len(entry) > 2:
                info.create_system = 3
                info.external_attr = entry[2] << 16
            z.writestr(info, entry[1])
    return path


class HostileTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.outside = self.path("outside")
        os.makedirs(self.outside)
        self.write_file("outside/victim", b"precious")
        self.out = self.path("work", "out")
        os.makedirs(self.out)

    def extract(self, archive, *args):
        before = snapshot(self.outside)
        run = self.qh("x", archive, "-o" + self.out, "-y", *args)
        self.assertEqual(snapshot(self.outside), before, run.text)
        self.assertEqual([n for n in os.listdir(self.path("work"))], ["out"])
        self.assertNotEqual(run.result, SUCCESS, run.text)
        return run

    def test_paths_that_climb_out_are_refused(self):
        absolute = os.path.join(self.outside, "abs.txt")
        names = ["../evil1.txt", "../../outside/evil2.txt", absolute,
                 "a/../../evil3.txt", "c:/evil4.txt", "..\\evil5.txt",
                 "a\\..\\..\\evil6.txt"]
        archive = zip_with(self.path("climb.zip"),
                           [(n, b"evil") for n in names] + [("ok.txt", b"ok")])
        run = self.extract(archive)
        self.assertEqual(run.result, UNSAFE)
        self.assertEqual(run.text.count("Refused     "), len(names))
        self.assertIn("Refused     ../evil1.txt", run.text)
        self.assertEqual(os.listdir(self.out), ["ok.txt"])
        run = self.qh("e", archive, "-o" + self.out, "-y")
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertEqual(os.listdir(self.out), ["ok.txt"])

    def test_links_pointing_out_are_not_created(self):
        archive = zip_with(self.path("links.zip"), [
            ("up", b"../../outside", 0o120777),
            ("up/victim", b"overwritten"),
            ("abs", self.outside.encode(), 0o120777),
            ("abs/new.txt", b"evil"),
            ("dir/sneaky", b"x/../../../outside", 0o120777),
            ("fine", b"dir/target", 0o120777),
        ])
        run = self.extract(archive)
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertEqual(os.readlink(os.path.join(self.out, "fine")),
                         "dir/target")
        for name in ("up", "abs", "dir/sneaky"):
            self.assertFalse(os.path.islink(os.path.join(self.out, name)))

    def test_tar_links_and_hard_links_out(self):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w") as tar:
            for name, kind, target in [
                    ("etc", tarfile.SYMTYPE, self.outside),
                    ("hard", tarfile.LNKTYPE, "../outside/victim"),
                    ("hard2", tarfile.LNKTYPE, self.outside + "/victim")]:
                info = tarfile.TarInfo(name)
                info.type, info.linkname = kind, target
                tar.addfile(info)
            info = tarfile.TarInfo("etc/evil.txt")
            info.size = 4
            tar.addfile(info, io.BytesIO(b"evil"))
        self.write_file("links.tar", buffer.getvalue())
        run = self.extract("links.tar")
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertFalse(os.path.exists(os.path.join(self.out, "hard")))

    def test_a_hard_link_to_a_symbolic_link_is_checked_where_it_lands(self):
        # Safe where it is stored: the "../" chain climbs exactly to the
        # output folder, then down through the outside's path from the root.
        depth = self.out.count("/")
        folders = "/".join("d%d" % i for i in range(depth))
        deep_target = "../" * depth + self.outside.lstrip("/") + "/victim"
        for name, target, created in [
                ("passwd_link", folders + "/l", False),
                ("d0/one_up", folders + "/l", False),
                (folders + "/twin", folders + "/l", True),
                ("near", "d0/near_sym", True)]:
            with self.subTest(name=name):
                before = snapshot(self.outside)
                archive = tar_with(self.path("hl.tar"), [
                    (folders + "/l", tarfile.SYMTYPE, deep_target),
                    ("d0/near_sym", tarfile.SYMTYPE, "x"),
                    (name, tarfile.LNKTYPE, target)])
                run = self.qh("x", archive, "-o" + self.out, "-y")
                self.assertEqual(snapshot(self.outside), before)
                link = os.path.join(self.out, name)
                self.assertEqual(os.path.islink(link), created, run.text)
                if created:
                    self.assertEqual(run.result, SUCCESS, run.text)
                else:
                    self.assertEqual(run.result, UNSAFE, run.text)
                    self.assertIn("Refused     %s: hard link to a symbolic "
                                  "link" % name, run.text)
                subprocess.run(["rm", "-rf", self.out], check=True)

    def test_a_refused_hard_link_says_its_target_was_refused(self):
        archive = tar_with(self.path("hl_out.tar"), [
            ("hl_out", tarfile.LNKTYPE, "/etc/passwd"),
            ("hl_up", tarfile.LNKTYPE, "../outside/victim")])
        run = self.extract(archive)
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertIn("Refused     hl_out: its link target is an absolute path",
                      run.text)
        self.assertIn("Refused     hl_up: its link target is a path with a ..",
                      run.text)

    def test_hard_links_of_every_format_are_links_with_their_data(self):
        # newc stores the data on the last name of a group, odc on each,
        # tar on the first; -aou moves the first name beside an old file.
        src = self.path("src")
        self.write_file("src/dir/first", b"shared data\n")
        for name in ("second", "dir/third"):
            os.link(os.path.join(src, "dir/first"), os.path.join(src, name))
        self.write_file("src/solo", b"solo\n")
        names = ["dir/first", "second", "dir/third", "solo"]
        for fmt in ("newc", "odc", "ustar", "pax"):
            for command, switch, placed in [
                    ("x", "-y", names[:3]),
                    ("x", "-aou", ["dir/first_1", "second", "dir/third"]),
                    ("e", "-y", ["first", "second", "third"])]:
                with self.subTest(format=fmt, command=command, switch=switch):
                    archive = self.path("links." + fmt)
                    subprocess.run(["bsdtar", "-cf", archive, "--format", fmt]
                                   + names, cwd=src, check=True)
                    subprocess.run(["rm", "-rf", self.out], check=True)
                    self.write_file("work/out/dir/first", b"old\n")
                    run = self.qh(command, archive, "-o" + self.out, switch)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    paths = [os.path.join(self.out, p) for p in placed]
                    for path in paths:
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), b"shared data\n", path)
                    self.assertEqual(len({os.stat(p).st_ino for p in paths}),
                                     1, run.text)
                    if switch == "-aou":
                        self.assertEqual(self.read_file("work/out/dir/first"),
                                         b"old\n")

    def test_names_that_reduce_to_nothing_are_listed_and_refused(self):
        # All but the folder "./", the output folder itself, are refused.
        names = [".", "/", "./", ".//.", "//", "/./"]
        archives = {
            "zip": zip_with(self.path("dots.zip"),
                            [(n, b"dot") for n in names] + [("ok.txt", b"ok")]),
            "tar": tar_with(self.path("dots.tar"),
                            [(n, tarfile.DIRTYPE if n.endswith("/")
                              else tarfile.REGTYPE, b"dot") for n in names]
                            + [("ok.txt", tarfile.REGTYPE, b"ok")])}
        for kind, archive in archives.items():
            with self.subTest(kind=kind):
                listing = self.qh("l", archive)
                self.assertEqual(listing.result, SUCCESS, listing.text)
                self.assertEqual(len(listing.listed_names()), len(names) + 1)
                tested = self.qh("t", archive)
                self.assertEqual(tested.result, SUCCESS, tested.text)
                self.assertEqual(tested.text.count("OK      "), len(names) + 1)
                for command in ("x", "e"):
                    run = self.extract(archive) if command == "x" else \
                        self.qh("e", archive, "-o" + self.out, "-y")
                    self.assertEqual(run.result, UNSAFE, run.text)
                    self.assertEqual(run.text.count("Refused     "),
                                     len(names) - 1)
                    self.assertNotIn("Refused     ./:", run.text)
                    self.assertEqual(os.listdir(self.out), ["ok.txt"])

    def test_the_readers_messages_end_without_a_stray_byte(self):
        # The reader's message for a wrong size ends with its own line end.
        archive = self.path("size.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", b"hello " * 1000)
        data = bytearray(self.read_file("size.zip"))
        stated = 7000
        struct.pack_into("<I", data, 22, stated)
        struct.pack_into("<I", data, data.index(b"PK\x01\x02") + 24, stated)
        self.write_file("size.zip", bytes(data))
        for command in ("t", "x"):
            with self.subTest(command=command):
                run = self.qh(command, archive, "-o" + self.out, "-y")
                self.assertEqual(run.result, DAMAGED, run.text)
                failed = [line for line in run.text.split("\r\n")
                          if line.startswith("FAILED")]
                self.assertEqual(len(failed), 1, run.text)
                self.assertRegex(failed[0], r"wrong size.*\d\)$")

    def test_a_damaged_header_inside_a_tar_fails_every_command(self):
        archive = tar_with(self.path("bad.tar"),
                           [("first.txt", tarfile.REGTYPE, b"1" * 600),
                            ("second.txt", tarfile.REGTYPE, b"2")])
        data = bytearray(self.read_file("bad.tar"))
        data[1536:1536 + 100] = b"\xff" * 100  # the second header's name
        self.write_file("bad.tar", bytes(data))
        for command in ("l", "t", "x"):
            with self.subTest(command=command):
                run = self.qh(command, archive, "-o" + self.out, "-y")
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertIn("Damaged tar archive", run.text)

    def test_a_link_already_in_the_output_folder_is_not_followed(self):
        os.symlink(self.outside, os.path.join(self.out, "sym"))
        archive = zip_with(self.path("through.zip"),
                           [("sym/victim", b"overwritten"),
                            ("sym/new.txt", b"new")])
        run = self.extract(archive)
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertIn("symbolic link", run.text)

    def test_a_name_of_64_kib(self):
        name = "n" * 65535
        archive = zip_with(self.path("long.zip"), [(name, b"data"),
                                                   ("short.txt", b"s")])
        listing = self.qh("l", archive)
        self.assertEqual(listing.result, SUCCESS)
        self.assertRegex(listing.text, r"\d+ lines? left out")
        run = self.extract(archive)
        self.assertEqual(run.result, WRITE_ERROR, run.text)
        self.assertEqual(os.listdir(self.out), ["short.txt"])

    def test_entries_sharing_their_data(self):
        archive = self.path("overlap.zip")
        zip_with(archive, [("a.txt", b"A" * 1000)])
        data = self.read_file("overlap.zip")
        start = data.index(b"PK\x01\x02")
        end_record = data.index(b"PK\x05\x06")
        central = data[start:end_record]
        twin = central.replace(b"a.txt", b"b.txt")
        eocd = bytearray(data[end_record:])
        struct.pack_into("<HHI", eocd, 8, 2, 2, len(central) * 2)
        self.write_file("overlap.zip", data[:start] + central + twin + eocd)
        for command in ("t", "x"):
            with self.subTest(command=command):
                run = self.qh(command, archive, "-o" + self.out)
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertIn("share their data", run.text)
        self.assertEqual(os.listdir(self.out), [])

    def test_cut_off_archive_leaves_no_partial_file(self):
        archive = zip_with(self.path("cut.zip"),
                           [("big.bin", os.urandom(200000))])
        with open(archive, "r+b") as f:
            f.truncate(120000)
        run = self.extract(archive)
        self.assertEqual(os.listdir(self.out), [])
        self.assertTrue(run.text.strip())


if __name__ == "__main__":
    unittest.main()
