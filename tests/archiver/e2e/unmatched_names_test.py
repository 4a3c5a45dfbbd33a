"""A name or wildcard that matches nothing is named in a warning by every
command, whether given on the command line or in a list file; -x
exclusions that match nothing are fine. Archives by Python's zipfile."""

import os
import unittest
import zipfile

from archiver_run import ArchiverTest, NOT_STORED, SKIPPED, SUCCESS


class UnmatchedNamesTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.archive = self.path("arc.zip")
        self.make_archive()
        self.write_file("src/b.txt", b"new b")
        self.write_file("names.lst", b"docs/a.txt\nlisted-nosuch\n")

    def make_archive(self):
        with zipfile.ZipFile(self.archive, "w") as z:
            z.writestr("docs/a.txt", b"a")
            z.writestr("b.txt", b"b")

    def test_every_command_warns_by_name(self):
        out = "-o" + self.path("out")
        cases = [
            # (command and arguments, result, names that must be warned of)
            (["l", "nosuch"], SKIPPED, ["nosuch"]),
            (["l", "b.txt", "*.md", "@" + self.path("names.lst")], SKIPPED,
             ["*.md", "listed-nosuch"]),
            (["t", "b.txt", "docs/none*"], SKIPPED, ["docs/none*"]),
            (["e", out, "-y", "nosuch"], SKIPPED, ["nosuch"]),
            (["x", out, "-y", "b.txt", "nosuch"], SKIPPED, ["nosuch"]),
            (["d", "nosuch"], NOT_STORED, ["nosuch"]),
            (["d", "b.txt", "nosuch*"], NOT_STORED, ["nosuch*"]),
            # Names that all match, exclusions that match nothing: no warning.
            (["l", "b.txt", "docs"], SUCCESS, []),
            (["t", "-x!nosuch", "-x@" + self.path("names.lst")], SUCCESS, []),
            (["x", out, "-y", "-x!nosuch"], SUCCESS, []),
            (["l"], SUCCESS, []),
        ]
        for args, result, warned in cases:
            with self.subTest(args=args):
                self.make_archive()
                before = self.read_file("arc.zip")
                run = self.qh(args[0], self.archive, *args[1:])
                self.assertEqual(run.result, result, run.text)
                warnings = [line for line in run.text.split("\r\n")
                            if line.startswith("Warning: no entry matches ")]
                self.assertEqual(warnings, ["Warning: no entry matches " + n
                                            for n in warned], run.text)
                if args[0] == "d" and args[1] == "nosuch":
                    self.assertEqual(self.read_file("arc.zip"), before)
                    self.assertIn("nothing to change", run.text)

    def test_writing_commands_warn_of_names_missing_on_disk(self):
        for command in ["a", "u"]:
            with self.subTest(command=command):
                run = self.qh(command, self.archive, "b.txt", "nosuch.txt",
                              cwd=self.path("src"))
                self.assertEqual(run.result, NOT_STORED, run.text)
                self.assertIn("Warning: no file matches nosuch.txt", run.text)
                with zipfile.ZipFile(self.archive) as z:
                    self.assertEqual(z.read("b.txt"), b"new b")

    def test_a_warning_gives_way_to_a_failure(self):
        with zipfile.ZipFile(self.archive, "a") as z:
            z.writestr("../up.txt", b"up")
        run = self.qh("x", self.archive, "-o" + self.path("out"), "-y",
                      "../up.txt", "nosuch")
        self.assertEqual(run.result, 9, run.text)
        self.assertIn("Warning: no entry matches nosuch", run.text)
        self.assertFalse(os.path.exists(self.path("up.txt")))


if __name__ == "__main__":
    unittest.main()
