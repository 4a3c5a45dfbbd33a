"""Reports that overflow the buffer, and names that would drive a terminal:
through the built qh, on archives written by Python's zipfile."""

import os
import unittest
import zipfile

from archiver_run import ArchiverTest, DAMAGED, NOT_STORED, SUCCESS

# Lines enough to overflow qh's 32 KiB report buffer several times.
MANY = 3000


def stored_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)
    return path


def damage_entry(path, name):
    """Flips a byte of a stored entry's data: its CRC no longer matches."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        lengths = f.read(4)
        skip = int.from_bytes(lengths[:2], "little") + \
            int.from_bytes(lengths[2:], "little")
        f.seek(info.header_offset + 30 + skip)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))


class OverflowTest(ArchiverTest):
    def assert_whole_lines(self, run):
        self.assertTrue(run.report.endswith(b"\r\n"), run.report[-80:])
        for line in run.report.split(b"\r\n")[:-1]:
            self.assertNotIn(b"\n", line)
        self.assertRegex(run.text, r"\.\.\. \d+ lines left out \.\.\.\r\n")

    def test_overflowing_reports_keep_failures_and_summary(self):
        entries = [("entry%04d.txt" % i, b"data %d\n" % i) for i in range(MANY)]
        archive = stored_zip(self.path("big.zip"), entries)
        damage_entry(archive, "entry1777.txt")
        listed = self.write_file("names.txt", "".join(
            "nosuch%04d-with-a-longer-name.txt\n" % i for i in range(MANY)).encode())
        self.write_file("src/real.txt", b"real\n")
        cases = [
            # (what, command, result, a line that must stay, the last line)
            ("t names the failed entry", ["t", archive], DAMAGED,
             "FAILED  entry1777.txt: ", "1 of 3000 entries failed"),
            ("a keeps its summary after 3000 warnings",
             ["a", self.path("new.zip"), "real.txt", "@" + listed], NOT_STORED,
             "Warning: no file matches nosuch0000-with-a-longer-name.txt\r\n",
             "new.zip (zip): 1 added, 0 updated, 0 deleted, 0 kept"),
        ]
        for what, args, result, kept, last in cases:
            with self.subTest(what):
                run = self.qh(*args, cwd=self.path("src"))
                self.assertEqual(run.result, result, run.text[-300:])
                self.assert_whole_lines(run)
                self.assertTrue("\r\n" + kept in run.text, run.text[-300:])
                self.assertTrue(run.text.endswith(last + "\r\n"),
                                run.text[-300:])


class MaskedNamesTest(ArchiverTest):
    def test_terminal_escapes_and_reordering_marks_are_masked(self):
        name = "x\u009b2J\u009b31mred\u202etxt.exe"
        others = ["a\u2066b\u2069c.txt", "\u200fd\u0085e.txt"]
        archive = stored_zip(self.path("names.zip"),
                             [(n, b"x") for n in [name] + others])
        shown = ["x?2J?31mred?txt.exe", "a?b?c.txt", "?d?e.txt"]
        for command in ["l", "t", "x"]:
            with self.subTest(command):
                run = self.qh(command, archive, "-o" + self.path("out"), "-y")
                self.assertEqual(run.result, SUCCESS, run.text)
                for masked in shown:
                    self.assertIn(masked, run.text)
                for mark in ["\u009b", "\u202e", "\u2066", "\u200f", "\u0085"]:
                    self.assertNotIn(mark, run.text)


if __name__ == "__main__":
    unittest.main()
