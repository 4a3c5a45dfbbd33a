"""The English and Japanese qh(1): they format without a warning, have
the sections a man page needs, the Japanese page holds the usage text line
for line with its tables in ASCII lined up on a UTF-8 terminal, and
`man qh` finds both after `cmake --install`."""

import ctypes
import ctypes.util
import glob
import locale
import os
import re
import shutil
import subprocess
import tempfile
import unittest

MAN_BUILD_DIR = os.environ.get("MAN_BUILD_DIR", "")
BUILD_DIR = os.environ.get("BUILD_DIR", "")
USAGE_TEXT = os.environ.get("USAGE_TEXT", "")
ENGLISH = os.path.join(MAN_BUILD_DIR, "qh.1")
JAPANESE = os.path.join(MAN_BUILD_DIR, "ja", "qh.1")
UTF8 = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
# The page indents every block this far; headings of entries stand at 3.
BLOCK_INDENT = 7
# The usage text's box drawing as the page draws it, in ASCII.
TABLE_CHARACTERS = {**dict.fromkeys("┌┬┐├┼┤└┴┘", "+"), "│": "|", "―": "--"}
NOTE_MARK = "［Linux 版］"
# What a man page needs, in each language: section headings and what
# each of these sections must name.
SECTIONS = {
    ENGLISH: {"NAME": [], "SYNOPSIS": [], "DESCRIPTION": [], "COMMANDS": [], "SWITCHES": [],
              "EXIT STATUS": ["255", "254", "253", "double quote", "low 8 bits"],
              "ENVIRONMENT": ["LD_LIBRARY_PATH", "TMPDIR"],
              "FILES": ["/usr/bin/qh"],
              "EXAMPLES": ["$ qh "], "SEE ALSO": ["bsdtar(1)", "zip(1)", "unzip(1)", "iconv(1)"]},
    JAPANESE: {"名前": [], "書式": [], "説明": ["下位 8 ビット", "man -L C qh"],
               "Linux での違い": [], "コマンド言語": [], "1. コマンドラインの様式": [],
               "終了ステータス": ["255", "254", "253", "二重引用符", "下位 8 ビット"],
               "環境変数": ["LD_LIBRARY_PATH", "TMPDIR"],
               "ファイル": ["/usr/bin/qh"],
               "例": ["$ qh "], "関連項目": ["bsdtar(1)", "zip(1)", "unzip(1)", "iconv(1)"]},
}


def render(page, japanese):
    """The page as plain UTF-8 text (no bold or underline), and troff's warnings."""
    options = ["-Kutf8"] if japanese else []
    run = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", *options, page],
                         capture_output=True, env=UTF8)
    return run.stdout.decode("utf-8"), run.stderr.decode("utf-8", "replace")


def sections(text):
    """The rendered page's sections by their headings (lines at column 0)."""
    found, heading = {}, None
    for line in text.split("\n")[1:]:
        if line and not line.startswith(" "):
            heading = line.strip()
            found[heading] = ""
        elif heading is not None:
            found[heading] += line + "\n"
    return found


def terminal_width(text):
    """Columns on a UTF-8 terminal, by glibc's wcwidth."""
    return sum(max(LIBC.wcwidth(c), 0) for c in text)


locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
LIBC = ctypes.CDLL(ctypes.util.find_library("c"))
LIBC.wcwidth.argtypes = [ctypes.c_wchar]


def usage_lines():
    with open(USAGE_TEXT, "rb") as f:
        return f.read().decode("cp932").split("\r\n")


def indent(line):
    return len(line) - len(line.lstrip(" "))


def is_rule(line):
    body = line.strip()
    return body != "" and (set(body) == {"="} or set(body) == {"￣"})


class FormattingTest(unittest.TestCase):
    def test_pages_format_without_a_warning(self):
        checks = ((ENGLISH, False, []), (ENGLISH, False, ["-Tutf8"]),
                  (JAPANESE, True, ["-Kutf8", "-Tutf8"]))
        for page, japanese, options in checks:
            with self.subTest(page=page, options=options):
                run = subprocess.run(["groff", "-ww", "-z", "-man", *options, page],
                                     capture_output=True, env=UTF8)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                _, warnings = render(page, japanese)
                self.assertEqual(warnings, "")

    def test_man_reads_both_pages_without_a_warning(self):
        for page in (ENGLISH + ".gz", JAPANESE + ".gz"):
            with self.subTest(page=page):
                run = subprocess.run(["man", "--warnings", "-l", page],
                                     capture_output=True, env=UTF8)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stderr, b"")
                self.assertIn("QH(1)", run.stdout.decode("utf-8"))

    def test_pages_have_the_sections_of_a_man_page_and_a_date(self):
        for page, wanted in SECTIONS.items():
            with open(page, encoding="utf-8") as f:
                self.assertRegex(f.readline(), r'^\.TH QH 1 \d{4}-\d\d-\d\d "qh ')
            found = sections(render(page, page == JAPANESE)[0])
            for heading, names in wanted.items():
                with self.subTest(page=page, section=heading):
                    self.assertIn(heading, found)
                    for name in names:
                        self.assertIn(name, found[heading])

    def test_files_name_the_library_and_every_module_the_build_makes(self):
        libraries = sorted(os.path.basename(path) for path in
                           glob.glob(os.path.join(BUILD_DIR, "lib7-zip32*.so")))
        self.assertIn("lib7-zip32.so", libraries)
        for page, heading in ((ENGLISH, "FILES"), (JAPANESE, "ファイル")):
            found = sections(render(page, page == JAPANESE)[0])[heading]
            for library in libraries:
                with self.subTest(page=page, library=library):
                    self.assertIn("/usr/lib/qh/" + library, found)

    def test_lines_fit_an_80_column_terminal(self):
        for page in (ENGLISH, JAPANESE):
            for line in render(page, page == JAPANESE)[0].split("\n"):
                with self.subTest(page=page, line=line):
                    self.assertLessEqual(terminal_width(line), 78)

    def test_pages_are_gzipped_without_name_or_time(self):
        for page in (ENGLISH + ".gz", JAPANESE + ".gz"):
            with self.subTest(page=page), open(page, "rb") as f:
                header = f.read(10)
                self.assertEqual(header[:3], b"\x1f\x8b\x08")
                self.assertEqual(header[3] & 0x08, 0, "no file name")
                self.assertEqual(header[4:8], b"\0\0\0\0", "no time")


class JapanesePageTest(unittest.TestCase):
    def rendered_lines(self):
        text, warnings = render(JAPANESE, True)
        self.assertEqual(warnings, "")
        return [line.rstrip() for line in text.split("\n")]

    def without_notes(self, lines):
        """The lines less the Linux notes: each a paragraph that begins
        with the note's mark."""
        out, in_note = [], False
        for line in lines:
            in_note = (in_note and line.strip() != "") or line.strip().startswith(NOTE_MARK)
            if not in_note:
                out.append(line)
        return out

    def test_page_holds_the_usage_text_line_for_line(self):
        # Blank lines, "=" rules and "￣" underlines are the page's own to set.
        wanted = ["".join(TABLE_CHARACTERS.get(c, c) for c in line)
                  for line in usage_lines() if line.strip() and not is_rule(line)]
        shown = [line for line in self.without_notes(self.rendered_lines()) if line.strip()]
        stripped = [line.strip() for line in shown]
        first = stripped.index(wanted[0].strip())
        self.assertEqual(stripped[first:first + len(wanted)], [w.strip() for w in wanted])
        # Every line of a block keeps its place relative to the others.
        shifts = {indent(shown[first + i]) - indent(line)
                  for i, line in enumerate(wanted) if indent(line) >= 4}
        self.assertEqual(shifts, {BLOCK_INDENT - 2})

    def test_tables_line_up_on_a_utf8_terminal(self):
        lines = self.rendered_lines()
        self.assertFalse([line for line in lines if set(line) & set(TABLE_CHARACTERS)])
        tables, current = [], []
        for line in lines + [""]:
            if line.lstrip()[:1] in ("+", "|"):
                current.append(line)
            elif current:
                tables.append(current)
                current = []
        self.assertEqual(len(tables), 19)
        for table in tables:
            border = table[0]
            rules = {terminal_width(border[:i]) for i, c in enumerate(border) if c == "+"}
            for line in table:
                # A cell may hold a "|" of its own ("[b|k|m]").
                with self.subTest(line=line):
                    self.assertLessEqual(rules, {terminal_width(line[:i])
                                                 for i, c in enumerate(line) if c in "+|"})
                    self.assertEqual(terminal_width(line.rstrip()), max(rules) + 1)

    def test_name_line_fits_whatis(self):
        run = subprocess.run(["lexgrog", JAPANESE], capture_output=True, env=UTF8, check=True)
        name = re.search(r'"(.*)"', run.stdout.decode("utf-8")).group(1)
        self.assertTrue(name.startswith("qh - "), name)
        self.assertLessEqual(terminal_width(name), 57)

    def test_notes_stand_beside_what_linux_does_otherwise(self):
        lines = [line.strip() for line in self.rendered_lines()]
        notes = {}
        for i, line in enumerate(lines):
            if line.startswith(NOTE_MARK):
                end = lines.index("", i)
                notes[i] = "".join(lines[i:end])
        # (the line of the usage text that the note follows, the line
        # before which it stands, what it says)
        cases = [("PPMd", "BCJ2", ["mem と o", "-m0=PPMd", "LZMA2"]),
                 ("mf={MF_ID}", "fb={NumFastBytes}", ["bt4b", "pat2r", "bt4 として"]),
                 ("hcf=[off | on]", "he=[off | on]", ["hcf=off", "0x08"]),
                 ("Zip", "7z", ["Deflate64", "fb", "pass"]),
                 ("構文: -w[{dir_path}]", "このスイッチと共に使用できるコマンド。", ["TMPDIR"]),
                 ("構文: -ao[a | s | u | t]", "例: x test.zip -aoa",
                  ["端末で尋ねます", "Skip all は -aos", "0x01"]),
                 ("構文: -p{password}", "例: x archive.zip -pmypassword",
                  ["端末で尋ねます", "表示しません", "-p と同じ", "0x06"]),
                 ("例: x src.zip -y", "このスイッチと共に使用できるコマンド。",
                  ["上書きの確認", "パスワード"])]
        for after, before, says in cases:
            with self.subTest(entry=after):
                start = lines.index(after)
                end = lines.index(before, start)
                inside = [text for i, text in notes.items() if start < i < end]
                self.assertEqual(len(inside), 1)
                for words in says:
                    self.assertIn(words, inside[0])

    def test_linux_section_names_each_difference(self):
        text = sections(render(JAPANESE, True)[0])["Linux での違い"]
        for words in ("引用符", "'src\\*.cpp'", "\"!\"", "大文字と小文字", "ダイアログ",
                      "/dev/tty", "Skip all", "Ctrl-D", "0x06", "-o/tmp/soft",
                      "TMPDIR", "PPMd の mem と o", "m=Deflate64", "bt4b", "hcf=off",
                      "-sfx"):
            with self.subTest(words=words):
                self.assertIn(words, text)


class EnglishPageTest(unittest.TestCase):
    def test_page_names_every_command_and_switch_of_the_usage_text(self):
        entries = [m.group(1) for m in
                   (re.match(r"  (-?\w+) : ", line) for line in usage_lines()) if m]
        self.assertEqual(len(entries), 20)
        text, _ = render(ENGLISH, False)
        for entry in entries:
            with self.subTest(entry=entry):
                # A command is followed by its arguments, a switch by its own form.
                after = "" if entry.startswith("-") else r"\s"
                self.assertRegex(text, r"(?m)^ {7}(\S+, )?" + re.escape(entry) + after)

    def test_page_shows_how_to_read_the_usage_text(self):
        text, _ = render(ENGLISH, False)
        self.assertIn("qh | iconv -f cp932 -t utf-8", text)

    def test_ppmd_entry_says_what_is_refused_and_what_to_use(self):
        text = sections(render(ENGLISH, False)[0])["SWITCHES"]
        entry = " ".join(text.split("-m0=PPMd\n", 1)[1].split("\n\n", 1)[0].split())
        for words in ("mem= and o= are refused (result 8)", "-m0=PPMd:mem=64m:o=16",
                      "Use -m0=PPMd alone", "LZMA2"):
            self.assertIn(words, entry)


class InstalledPagesTest(unittest.TestCase):
    def test_man_finds_both_pages_after_install(self):
        prefix = tempfile.mkdtemp(prefix="qh-man-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                       check=True, capture_output=True)
        manpath = os.path.join(prefix, "share", "man")
        for language, heading in ((None, "NAME"), ("ja", "名前")):
            with self.subTest(language=language):
                command = ["man"] + (["-L", language] if language else []) + ["qh"]
                run = subprocess.run(command, capture_output=True,
                                     env=dict(UTF8, MANPATH=manpath))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(heading, run.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
