"""The form checker on small samples, each broken in one way or well formed."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from expected_entries import TableSpec  # noqa: E402
from layout_rules import (check_blank_runs, check_grammar, check_headings,  # noqa: E402
                          check_labels, check_spacing, check_widths)
from outline_rules import check_outline  # noqa: E402
from table_contents import check_table_specs  # noqa: E402
from table_geometry import check_tables, find_tables  # noqa: E402
from text_lines import check_bytes, split_lines  # noqa: E402

CHECKER = pathlib.Path(__file__).resolve().parent / "check_form.py"


def encode(lines):
    """The sample as the checker reads it: code page 932, CR LF, empty last line."""
    return ("\r\n".join(lines) + "\r\n\r\n").encode("cp932")


def lines_of(lines):
    return split_lines(encode(lines))[0]


TABLE = [
    "",
    "      ┌――――┬――――――┐",
    "      │ key    │ text       │",
    "      ├――――┼――――――┤",
    "      │ -aoa   │ one        │",
    "      │        │ two        │",
    "      ├――――┼――――――┤",
    "      │ -aos   │ three      │",
    "      └――――┴――――――┘",
]


def with_line(lines, index, text):
    changed = list(lines)
    changed[index] = text
    return changed


class FaultTest(unittest.TestCase):
    def assertFault(self, faults, line, words):
        self.assertTrue(any(n == line and words in m for n, m in faults),
                        f"no fault '{words}' at line {line} in {faults}")

    def assertCases(self, check, cases):
        """Each case (name, sample, line, words) draws that fault from check."""
        for name, sample, line, words in cases:
            with self.subTest(name):
                self.assertFault(check(sample), line, words)


def byte_faults(data):
    return check_bytes(data) + split_lines(data)[1]


class BytesTest(FaultTest):
    def test_line_ends_control_bytes_and_characters(self):
        cases = [
            ("LF without CR", b"a\r\nb\nc\r\n\r\n", 2, "LF without CR"),
            ("CR without LF", b"a\rb\r\n\r\n", 1, "CR without LF"),
            ("escape byte", b"a\r\nb\x1bc\r\n\r\n", 2, "control byte 0x1B"),
            ("tab", b"a\r\n\r\nb\tc\r\n\r\n", 3, "control byte 0x09"),
            ("delete", b"a\x7f\r\n\r\n", 1, "control byte 0x7F"),
            ("NUL", b"a\r\n\x00\r\n\r\n", 2, "NUL byte"),
            ("no empty last line", b"a\r\nb\r\n", 2, "must end with CR LF CR LF"),
            ("no line end at all", b"a\r\nb", 2, "must end with CR LF CR LF"),
            ("half-width katakana", b"ok\r\nab\xb1c\r\n\r\n", 2, "column 2: half-width katakana"),
            ("unassigned pair", b"\x85\x40\r\n\r\n", 1, "no code page 932 character"),
            ("lead byte at line end", b"a\x81\r\n\r\n", 1, "without its second byte"),
            ("lead byte before ASCII", b"\x81\x21\r\n\r\n", 1, "without its second byte"),
            ("user-defined", b"\xf0\x40\r\n\r\n", 1, "user-defined character"),
            ("0x80", b"\x80\r\n\r\n", 1, "not code page 932"),
        ]
        self.assertCases(byte_faults, cases)

    def test_clean_bytes(self):
        self.assertEqual(byte_faults(encode(["a", "", "―表ソ\\"])), [])

    def test_second_byte_0x5c_is_part_of_a_two_column_character(self):
        lines, faults = split_lines("―表ソ構能十\\".encode("cp932") + b"\r\n\r\n")
        self.assertEqual(faults, [])
        self.assertEqual(lines[0].text, "―表ソ構能十\\")
        self.assertEqual(lines[0].width, 13)


class WidthAndSpacingTest(FaultTest):
    def test_widest_line_is_71_columns(self):
        lines = lines_of(["x" * 71, "あ" * 35 + "x", "x" * 72, "あ" * 36])
        self.assertEqual(check_widths(lines), [
            (3, "line is 72 columns wide; at most 71"),
            (4, "line is 72 columns wide; at most 71")])

    def test_indentation_and_blanks(self):
        lines = lines_of(["  two", "   three", "a ", "   ", " " * 14 + "deep", " " * 12 + "ok"])
        faults = check_spacing(lines)
        self.assertFault(faults, 2, "steps of two")
        self.assertFault(faults, 3, "trailing blanks")
        self.assertFault(faults, 4, "holds blanks")
        self.assertFault(faults, 5, "at most 12")
        self.assertEqual(len(faults), 4)


class TableGeometryTest(FaultTest):
    def test_well_formed_table(self):
        self.assertEqual(check_tables(lines_of(TABLE)), [])

    def test_broken_tables(self):
        cases = [
            ("row one column wider", 4, "      │ -aoa    │ one        │",
             "is 33 columns wide; its top border is 32"),
            ("row one column narrower", 4, "      │ -aoa  │ one        │",
             "is 31 columns wide"),
            ("vertical rule shifted", 4, "      │ -aoa     │ one      │",
             "vertical rules at columns [6, 18, 30]"),
            ("rule junction shifted", 3, "      ├―――――┼―――――┤",
             "junctions at columns [6, 18, 30]"),
            ("wrong horizontal character", 3, "      ├――─―┼――――――┤",
             "'─' in a border"),
            ("junction in a top border", 1, "      ┌――――┼――――――┐",
             "'┼' in a border"),
            ("rule inside a row", 4, "      │ -aoa   ┼ one        │", "inside a row"),
            ("row starts further in", 4, "        │ -aoa │ one        │",
             "starts at column 8"),
            ("cell text against its rule", 4, "      │-aoa    │ one        │",
             "one blank after the vertical rule"),
            ("empty row", 4, "      ├――――┼――――――┤", "empty row"),
        ]
        self.assertCases(lambda change: check_tables(lines_of(with_line(TABLE, *change))),
                         [(name, (index, text), index + 1, words)
                          for name, index, text, words in cases])

    def test_missing_bottom_and_stray_lines(self):
        faults = check_tables(lines_of(TABLE[:-1]))
        self.assertFault(faults, 8, "no bottom border")
        faults = check_tables(lines_of(["", "      │ a │", "  a ─ b"]))
        self.assertFault(faults, 2, "outside a table")
        self.assertFault(faults, 3, "outside a table")

    def test_widest_table_and_blank_lines_around(self):
        wide = ["", " " * 38 + "┌――――――――――――――┐",
                " " * 38 + "│" + " " * 28 + "│", " " * 38 + "└――――――――――――――┘"]
        self.assertEqual(check_tables(lines_of(wide)), [])
        faults = check_tables(lines_of([" " * 2 + line[2:] if line else line
                                        for line in wide]))
        self.assertEqual(faults, [])
        faults = check_tables(lines_of(["  " + line for line in wide]))
        self.assertFault(faults, 2, "table reaches column 72")
        faults = check_tables(lines_of(["text"] + TABLE[1:] + ["text"]))
        self.assertFault(faults, 2, "a blank line must precede a table")
        self.assertFault(faults, 9, "a blank line must follow a table")


class TableContentsTest(FaultTest):
    LAYOUT = TableSpec(("key", "text"), ("-aoa", "-aos"), {"-aoa": ("onetwo",)})

    def check(self, lines):
        tables, _ = find_tables(lines_of(lines))
        return check_table_specs(tables, [self.LAYOUT], {None: (1, 99)}, 1)

    def test_titles_keys_and_joined_cells(self):
        self.assertEqual(self.check(TABLE), [])

    def test_missing_rule_between_rows(self):
        merged = TABLE[:6] + TABLE[7:]
        self.assertFault(self.check(merged), 7, "a rule must separate this row")

    def test_missing_rule_below_the_header(self):
        self.assertFault(self.check(TABLE[:3] + TABLE[4:]), 4,
                         "separate the header row")

    def test_wrong_titles_key_and_cell(self):
        cases = [
            (2, "      │ name   │ text       │", 3, "column titles must read key, text"),
            (7, "      │ -aou   │ three      │", 8, "this row must be keyed -aos"),
            (5, "      │        │ three      │", 5, "row -aoa: cell 2 must read 'onetwo'"),
        ]
        self.assertCases(lambda change: self.check(with_line(TABLE, *change)),
                         [(words, (index, text), line, words)
                          for index, text, line, words in cases])


class HeadingTest(FaultTest):
    def test_entry_heading_underlines(self):
        cases = [
            ("odd width, one wider", ["  -i : 指定", "  ￣￣￣￣￣"], None, None),
            ("even width, as wide", ["  a : 追加", "  ￣￣￣￣"], None, None),
            ("odd width, short underline", ["  -i : 指定", "  ￣￣￣￣"], 2,
             "underline is 10 columns wide; the heading is 11, so it must be 12"),
            ("even width, long underline", ["  a : 追加", "  ￣￣￣￣￣"], 2,
             "underline is 12 columns wide"),
            ("no underline", ["  a : 追加", "      text"], 1, "an underline of ￣ must follow"),
            ("underline with a blank", ["  a : 追加", "  ￣￣￣ ￣"], 2, "￣ only"),
            ("underline alone", ["text", "  ￣￣"], 2, "without an entry heading"),
        ]
        for name, lines, line, words in cases:
            with self.subTest(name):
                faults = check_headings(lines_of(lines))
                if line is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertFault(faults, line, words)

    def test_section_rules(self):
        good = ["1. コマンドラインの様式", "=" * 23, "", "  text"]
        self.assertEqual(check_headings(lines_of(good)), [])
        faults = check_headings(lines_of(with_line(good, 1, "=" * 22)))
        self.assertFault(faults, 2, "rule is 22 columns wide; the heading is 23")
        faults = check_headings(lines_of(with_line(good, 2, "text")))
        self.assertFault(faults, 3, "a blank line must follow the section rule")
        faults = check_headings(lines_of(["text", "====", ""]))
        self.assertFault(faults, 2, "without a section heading")


class LabelTest(FaultTest):
    GOOD = ["      text", "", "    構文: -ao[a | s | u | t]", "", "    例: x test.zip -aoa",
            "", "      explained", "", "    参照", "", "      スイッチ: -y"]

    def test_well_formed_labels(self):
        self.assertEqual(check_labels(lines_of(self.GOOD)), [])

    def test_broken_labels(self):
        cases = [
            ("no blank after a lone label", self.GOOD[:9] + self.GOOD[10:], 9,
             "a blank line must follow the label 参照"),
            ("no blank before a label", self.GOOD[:1] + self.GOOD[2:], 2,
             "a blank line must precede the label 構文"),
            ("no blank after an inline label", self.GOOD[:5] + self.GOOD[6:], 5,
             "a blank line must follow the label 例"),
            ("label at column 6", with_line(self.GOOD, 8, "      参照"), 9,
             "stands at column 4"),
            ("no blank inside an inline label", with_line(self.GOOD, 2, "    構文:-ao"), 3,
             "one blank, then the text"),
            ("body at column 8", with_line(self.GOOD, 10, "        スイッチ: -y"), 11,
             "starts at column 6"),
            ("lone label without body", self.GOOD[:10], 9, "has no body"),
        ]
        self.assertCases(lambda lines: check_labels(lines_of(lines)), cases)


class GrammarAndBlankLinesTest(FaultTest):
    GRAMMAR = ["    構文: -x", "", "            <a>   ::= b", "            <ccc> ::= d", ""]

    def test_grammar_blocks(self):
        self.assertEqual(check_grammar(lines_of(self.GRAMMAR)), [])
        faults = check_grammar(lines_of(with_line(self.GRAMMAR, 3, "            <ccc>  ::= d")))
        self.assertFault(faults, 4, "'::=' at column 19; the block aligns it at column 18")
        faults = check_grammar(lines_of(self.GRAMMAR[:1] + self.GRAMMAR[2:]))
        self.assertFault(faults, 2, "after a blank line")

    def test_blank_line_runs(self):
        lines = lines_of(["a", "", "", "b", "", "c", "", "", "", "d"])
        self.assertEqual(check_blank_runs(lines), [
            (2, "blank lines: 2 here, 1 wanted"), (7, "blank lines: 3 here, 1 wanted")])
        self.assertEqual(check_blank_runs(lines, {3: 2, 9: 3}), [])
        self.assertFault(check_blank_runs(lines, {5: 2}), 5, "blank lines: 1 here, 2 wanted")
        self.assertFault(check_blank_runs(lines_of(["a", "b"]), {1: 1}), 2,
                         "none before this line, 1 wanted")


class OutlineTest(FaultTest):
    SECTIONS = ["(7-zip32.dll ver 3.13.00.04の説明)(原著者 QH)", "",
                "1. コマンドラインの様式", "=" * 23, "", "    text", "", "",
                "2. 命令の詳細", "=" * 13, "", "  d : 削除", "  ￣￣￣￣", "      text", "",
                "  a : 追加", "  ￣￣￣￣", "      text", "", "", "",
                "3. スイッチオプションの詳細", "=" * 27, "", "  -y : x", "  ￣￣￣￣"]

    def check(self, lines):
        lines = lines_of(lines)
        return check_outline(lines, find_tables(lines)[0])

    def test_entries_out_of_order(self):
        self.assertFault(self.check(self.SECTIONS), 16, "entries stand in the order a d e")

    def test_section_endings_and_header(self):
        faults = self.check(self.SECTIONS[:19] + self.SECTIONS[20:])
        self.assertFault(faults, 19, "blank lines: 2 here, 3 wanted")
        faults = self.check(with_line(self.SECTIONS, 0, "(7-zip32.dll ver 3.13の説明)"))
        self.assertFault(faults, 1, "the header line must read")
        self.assertFault(self.check(self.SECTIONS[:6] + self.SECTIONS[7:]), 7,
                         "blank lines: 1 here, 2 wanted")

    def test_section_out_of_order(self):
        lines = self.SECTIONS[:2] + self.SECTIONS[8:21] + self.SECTIONS[2:8]
        self.assertFault(self.check(lines), 16, "out of order")


class CommandLineTest(unittest.TestCase):
    def run_checker(self, data):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder, "usage_text.cp932")
            path.write_bytes(data)
            return subprocess.run([sys.executable, str(CHECKER), str(path)],
                                  capture_output=True, text=True)

    def test_prints_each_fault_with_its_line_and_exits_1(self):
        run = self.run_checker(b"(header)\r\n\r\nline\nx" + b"\x1b" + b"\r\n\r\n")
        self.assertEqual(run.returncode, 1)
        printed = run.stdout.splitlines()
        self.assertIn("3: LF without CR", printed)
        self.assertIn("4: control byte 0x1B", printed)
        self.assertTrue(all(line.split(": ", 1)[0].isdigit() for line in printed))
        self.assertEqual(printed, sorted(printed, key=lambda p: int(p.split(":")[0])))

    def test_unreadable_file_exits_2(self):
        run = subprocess.run([sys.executable, str(CHECKER), "/nonexistent/usage_text"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
