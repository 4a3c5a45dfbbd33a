"""7z archives whose header contradicts itself, made by the independent
generator with one fault each, through the built qh: every command says
damaged (0x05) and x leaves nothing of them; entries marked as folders
that carry data; times beyond what a time value holds."""

import os
import struct
import sys
import unittest
import zlib

from archiver_run import (ArchiverTest, DAMAGED, NAME_COLUMN, SUCCESS,
                          snapshot)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402
from make_7z import Entry, number, prop  # noqa: E402

ENTRIES = [Entry("docs"), Entry("docs/a.txt", b"alpha\n" * 300),
           Entry("docs/b.txt", b"beta\n" * 200), Entry("empty.txt", b"")]
NAMES = b"".join(e.name.encode("utf-16-le") + b"\0\0" for e in ENTRIES)
# The empty-stream bits of ENTRIES: the folder and the empty file.
EMPTY_BITS = make_7z.bits([True, False, False, True])


def copy_folder(data):
    return make_7z.chain_folder(["copy"], data)


def replaced(old, new):
    """A header edit that swaps one run of bytes for another."""
    def edit(header):
        assert header.count(old) == 1, old
        return header.replace(old, new)
    return edit


def without_files(header):
    files = b"\x05" + make_7z.files_info(ENTRIES)
    assert header.endswith(files + b"\x00")
    return header[:-len(files) - 1] + b"\x00"


def unowned_pack_stream(header):
    """One more packed stream than the folders use, a byte long: it lies
    over the header's first byte, inside the file."""
    folder = copy_folder(b"".join(e.data for e in ENTRIES if e.data))
    size = len(folder.packed[0])
    old = b"\x06\x00\x01\x09" + number(size) + b"\x00"
    return replaced(old, b"\x06\x00\x02\x09" + number(size) +
                    number(1) + b"\x00")(header)


def longer_copy(data):
    """A Copy coder whose packed stream holds more than it yields."""
    folder = copy_folder(data)
    folder.packed = [folder.packed[0] + b"trailing bytes"]
    return folder


def unowned_folder(header):
    """Two folders (not solid), the second given no file: b.txt is made an
    empty file and the folder's substream count 0."""
    crcs = [struct.pack("<I", zlib.crc32(e.data)) for e in ENTRIES[1:3]]
    for old, new in [
            (b"\x08\x0d\x01\x01\x09\x0a\x01" + b"".join(crcs),
             b"\x08\x0d\x01\x00\x09\x0a\x01" + crcs[0]),
            (prop(0x0E, EMPTY_BITS),
             prop(0x0E, make_7z.bits([True, False, True, True]))),
            (prop(0x0F, make_7z.bits([False, True])),
             prop(0x0F, make_7z.bits([False, True, True])))]:
        header = replaced(old, new)(header)
    return header


# name -> (folder maker, header edit): each archive has one fault.
HEADER_FAULTS = {
    "streams without a file list": (copy_folder, without_files),
    "a packed stream no folder uses": (copy_folder, unowned_pack_stream),
    "more names than files": (copy_folder, replaced(
        prop(0x11, b"\x00" + NAMES),
        prop(0x11, b"\x00" + NAMES + "extra".encode("utf-16-le") + b"\0\0"))),
    "an emptiness vector longer than the file count": (copy_folder, replaced(
        prop(0x0E, EMPTY_BITS), prop(0x0E, EMPTY_BITS + b"\xff"))),
    "a property whose size runs past the header": (copy_folder, replaced(
        prop(0x19, bytes(3)), b"\x19" + number(4000) + bytes(3))),
    "a Copy coder whose packed size is not its size": (longer_copy, None),
    "a folder of data that no file owns": (copy_folder, unowned_folder),
}


class SevenZipDamageTest(ArchiverTest):
    def generated(self, name, entries, make_folder, **options):
        archive = self.path(name.replace(" ", "-") + ".7z")
        make_7z.write(archive, entries, make_folder, **options)
        return archive


class HeaderFaults(SevenZipDamageTest):
    def test_a_header_that_contradicts_itself_is_damage_for_every_command(self):
        for case, (make_folder, edit) in HEADER_FAULTS.items():
            with self.subTest(case=case):
                archive = self.generated(case, ENTRIES, make_folder,
                                         edit_header=edit,
                                         solid=edit != unowned_folder)
                for command in ["l", "t"]:
                    run = self.qh(command, archive)
                    self.assertEqual(run.result, DAMAGED,
                                     f"{command}: {run.text}")
                out = self.path("out-" + case)
                run = self.qh("x", archive, "-o" + out)
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertEqual(snapshot(out) if os.path.isdir(out) else {},
                                 {})

    def test_the_same_archive_without_a_fault_reads(self):
        archive = self.generated("plain", ENTRIES, copy_folder)
        run = self.qh("t", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("4 entries tested", run.text)


PAYLOAD = b"data stored on a folder\n" * 40
# How an entry says it is a folder: a Unix mode, or Windows attributes.
FOLDER_MARKS = {"a folder's Unix mode": {"mode": 0o040700},
                "the folder attribute": {"attributes": 0x10}}


class FolderWithData(SevenZipDamageTest):
    """An entry marked as a folder that owns a stream: its data is read and
    checked as a file's, as zip's folders are. Data that does not match
    fails the folder as damaged and x does not make it; data that matches
    is dropped, since a folder holds none."""

    def archive(self, name, mark, flip):
        entries = [Entry("a.txt", b"first\n"), Entry("odd", PAYLOAD, **mark),
                   Entry("z.txt", b"last\n")]
        archive = self.generated(name, entries, copy_folder, solid=False)
        if flip:
            with open(archive, "r+b") as f:
                at = f.read().index(PAYLOAD) + 5
                f.seek(at)
                f.write(b"X")
        return archive

    def test_its_data_is_checked_and_a_folder_that_fails_is_not_made(self):
        for mark_name, mark in FOLDER_MARKS.items():
            for flip in [False, True]:
                with self.subTest(mark=mark_name, flipped=flip):
                    name = f"{mark_name}-{flip}"
                    archive = self.archive(name, mark, flip)
                    listed = self.qh("l", archive)
                    self.assertEqual(listed.result, SUCCESS, listed.text)
                    self.assertIn("odd/", listed.listed_names())
                    for threads in ["1", "2", "4"]:
                        self.assert_checked(name, archive, flip, threads)

    def assert_checked(self, name, archive, flip, threads):
        want = DAMAGED if flip else SUCCESS
        tested = self.qh("t", archive, "-mmt=" + threads)
        self.assertEqual(tested.result, want, tested.text)
        self.assertIn("OK      z.txt", tested.text)
        out = self.path(f"out-{name}-{threads}")
        run = self.qh("x", archive, "-o" + out, "-mmt=" + threads)
        self.assertEqual(run.result, want, run.text)
        on_disk = snapshot(out)
        self.assertEqual(set(on_disk), {"a.txt", "z.txt"} | (
            set() if flip else {"odd"}))
        if flip:
            self.assertRegex(tested.text, "FAILED  odd/: .*CRC")
            self.assertRegex(run.text, "FAILED +odd/: .*CRC")
        else:
            self.assertIn("OK      odd/", tested.text)
            self.assertEqual(on_disk["odd"][0], "dir")


# 100-ns units since 1601: the largest a signed value holds, and beyond.
TIMES = {"2^63 - 1": 2**63 - 1, "2^63": 2**63, "2^63 + 5": 2**63 + 5,
         "2^64 - 1": 2**64 - 1}


class TimesOutOfRange(SevenZipDamageTest):
    def test_a_time_no_date_can_show_is_listed_as_out_of_range(self):
        entries = [Entry(name.replace(" ", ""), b"x", mtime=value)
                   for name, value in TIMES.items()]
        entries.append(Entry("plain", b"y", mtime=133_000_000_000_000_000))
        archive = self.generated("times", entries, copy_folder)
        run = self.qh("l", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        lines = {line[NAME_COLUMN:]: line[:19]
                 for line in run.text.split("\r\n")[5:5 + len(entries)]}
        for entry in entries[:-1]:
            self.assertEqual(lines[entry.name], "out of range".ljust(19))
        self.assertRegex(lines["plain"], r"^2022-\d\d-\d\d \d\d:\d\d:\d\d$")
        for command in ["t", "x"]:
            run = self.qh(command, archive, "-o" + self.path("out"))
            self.assertEqual(run.result, SUCCESS, run.text)
        # Updates compare the stored times with the file's own: the stored
        # one is later, which u keeps and a replaces.
        self.write_file("2^63", b"on disk")
        run = self.qh("u", archive, "2^63")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("nothing to change", run.text)
        run = self.qh("a", archive, "2^63")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("Updating 2^63", run.text)


if __name__ == "__main__":
    unittest.main()
