"""The English and Japanese qh(1): they format without a warning, the
Japanese page holds the usage text line for line, and `man qh` finds
both after `cmake --install`."""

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


def render(page, japanese):
    """The page as plain UTF-8 text (no bold or underline), and troff's warnings."""
    options = ["-Kutf8"] if japanese else []
    run = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", *options, page],
                         capture_output=True, env=UTF8)
    return run.stdout.decode("utf-8"), run.stderr.decode("utf-8", "replace")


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
        return [line.rstrip() for line in text.split("\n") if line.strip()]

    def test_page_holds_the_usage_text_line_for_line(self):
        # Blank lines, "=" rules and "￣" underlines are the page's own to set.
        wanted = [line for line in usage_lines() if line.strip() and not is_rule(line)]
        shown = self.rendered_lines()
        stripped = [line.strip() for line in shown]
        first = stripped.index(wanted[0].strip())
        self.assertEqual(stripped[first:first + len(wanted)], [w.strip() for w in wanted])
        # Every line of a block keeps its place relative to the others.
        shifts = {indent(shown[first + i]) - indent(line)
                  for i, line in enumerate(wanted) if indent(line) >= 4}
        self.assertEqual(shifts, {BLOCK_INDENT - 2})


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
