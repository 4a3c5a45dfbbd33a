"""QH.EXE run under Wine with the Windows stand-in library."""

import unittest

from qh_run import banner, result_line, usage_text
from wine_run import WineTest


def line_writes(text):
    """The write sizes of text made of whole lines: each line with its CR,
    then the LF alone."""
    sizes = []
    for line in text.split(b"\r\n")[:-1]:
        sizes += [len(line) + 1, 1]
    return sizes


class ExitStatusTest(WineTest):
    def test_statuses_seen_by_linux(self):
        # Linux keeps the low 8 bits of the 32-bit exit code; Wine turns
        # a nonzero code whose low 8 bits are zero into 1.
        for variant, args, result, status in (
                (None, [], 0, 0),
                ("full", [], 7, 0),
                (None, ["l", "a.zip"], 0, 255),
                ("no_command", ["l", "a.zip"], 0, 255),
                ("full", ["l", "a.zip"], 0, 0),
                ("full", ["l", "a.zip"], 0x8019, 0x19),
                ("full", ["l", "a.zip"], -1, 255),
                ("full", ["l", "a.zip"], 0x100, 1),
                ("full", ["l", "b" * 518], 0, 254)):
            with self.subTest(variant=variant, args=args[:1], result=result):
                self.install_fake(variant)
                self.set_report(b"ok\r\n", result)
                self.assertEqual(self.run_qh(*args).status, status)

    def test_the_32_bit_exit_code_is_kept(self):
        for variant, line, result, code in (
                (None, b"QH.EXE", 0, 0),
                (None, b"QH.EXE l a.zip", 0, 0xFFFFFFFF),
                ("full", b"QH.EXE l a.zip", 0x8019, 0x8019),
                ("full", b"QH.EXE l a.zip", 0x100, 0x100),
                ("full", b"QH.EXE l a.zip", -0x80000000, 0x80000000),
                ("full", b"QH.EXE l " + b"b" * 518, 0, 0xFFFFFFFE)):
            with self.subTest(variant=variant, line=line[:20], result=result):
                self.install_fake(variant)
                self.set_report(b"ok\r\n", result)
                self.assertEqual(self.run_line(line).code, code)


class CommandLineTest(WineTest):
    """The raw command line exactly as typed, through a launcher."""

    def setUp(self):
        super().setUp()
        self.install_fake()

    def test_library_receives_the_argument_text_as_typed(self):
        for line, command in (
                (b"QH.EXE l a.zip", b"-bd l a.zip"),
                (b'"C:\\Program Files\\QH\\QH.EXE" t a.zip', b"-bd t a.zip"),
                (b'"QH.EXE"abc def', b"-bd def"),
                (b"QH.EXE   l \t a.zip  ", b"-bd l \t a.zip  "),
                (b"QH.EXE\t\tx\ta.zip\t", b"-bd x\ta.zip\t"),
                (b'QH.EXE l "a b.zip" say"hi" ""', b'-bd l "a b.zip" say"hi" ""'),
                (b'QH.EXE a -tzip "x.zip" src\\*.cpp', b'-bd a -tzip "x.zip" src\\*.cpp'),
                (b"QH.EXE -bd l a.zip", b"-bd -bd l a.zip"),
                (b"QH.EXE e \x81\x5C.zip", b"-bd e \x81\x5C.zip"),
                (b"QH.EXE " + b"a" * 519, b"-bd " + b"a" * 519)):
            with self.subTest(line=line[:40]):
                self.write_file("calls.log", b"")
                run = self.run_line(line)
                self.assertEqual(run.code, 0)
                self.assertEqual(self.received_command(), command)

    def test_no_argument_text_takes_the_usage_path(self):
        for line in (b"QH.EXE", b"QH.EXE \t ", b'"C:\\Program Files\\QH.EXE"  ',
                     b'"QH.EXE l a.zip', b'"QH.EXE"l'):
            with self.subTest(line=line):
                self.write_file("calls.log", b"")
                self.assertEqual(self.run_line(line).code, 0)
                self.assertEqual(self.calls(), b"version\n")

    def test_longer_argument_text_is_refused_before_the_library(self):
        for line in (b"QH.EXE " + b"a" * 520, b"QH.EXE l " + b"b" * 30000):
            with self.subTest(length=len(line)):
                self.write_file("calls.log", b"")
                run = self.run_line(line, relay=True)
                self.assertEqual(run.code, 0xFFFFFFFE)
                self.assertEqual(self.calls(), b"version\n")
                self.assertEqual(self.writes(run), [len(banner(313)) - 1, 1])


class WriteCallTest(WineTest):
    """The program's WriteFile calls, seen through Wine's relay trace."""

    def test_usage_path_writes_two_calls_per_line(self):
        for variant, version in ((None, None), ("no_version", 0)):
            with self.subTest(variant=variant):
                self.install_fake(variant)
                run = self.run_qh(relay=True)
                self.assertEqual(run.status, 0)
                self.assertEqual(self.writes(run),
                                 line_writes(banner(version) + usage_text()))
                self.assertEqual(self.calls(), b"")

    def test_command_run_calls_the_kernel_in_order(self):
        self.install_fake()
        self.set_report(b"x" * 5000 + b"\r\n\t\x81\x5Ctail", -1)
        run = self.run_qh("l", "a.zip", relay=True)
        self.assertEqual(run.status, 255)
        names = [c.name for c in run.calls]
        self.assertEqual(names[:3], ["LoadLibraryA", "GetProcAddress",
                                     "GetProcAddress"])
        self.assertIn('"7-ZIP32.DLL"', run.calls[0].args[0])
        self.assertIn('"SevenZipGetVersion"', run.calls[1].args[1])
        self.assertIn('"SevenZip"', run.calls[2].args[1])
        self.assertEqual(names[3:], ["WriteFile"] * 2 + ["GetCommandLineA"]
                         + ["WriteFile"] * 6 + ["FreeLibrary", "WriteFile"])
        self.assertEqual(self.writes(run), [
            len(banner(313)) - 1, 1, len(result_line(-1)) - 1, 1,
            4096, 905, 1, 1, 6])

    def test_library_missing_writes_the_banner_alone(self):
        run = self.run_qh("t", "a.zip", relay=True)
        self.assertEqual(run.status, 255)
        self.assertEqual([c.name for c in run.calls],
                         ["LoadLibraryA", "WriteFile", "WriteFile",
                          "GetCommandLineA"])
        self.assertEqual(self.writes(run), [len(banner()) - 1, 1])


if __name__ == "__main__":
    unittest.main()
