"""The EXAMPLES of both man pages, as the formatted pages show them, run
through sh with the built qh and its library in a scratch folder: each
succeeds and leaves what its text says."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

QH = os.environ.get("QH", "")
MAN_BUILD_DIR = os.environ.get("MAN_BUILD_DIR", "")
PAGES = {os.path.join(MAN_BUILD_DIR, "qh.1"): "EXAMPLES",
         os.path.join(MAN_BUILD_DIR, "ja", "qh.1"): "例"}
TREE = ("src/a.cpp", "src/a.h", "src/sub/b.cpp", "src/sub/b.h", "src/main.cpp",
        "DIR1/c.cpp", "DIR1/deep/d.cpp", "notes.txt", "temp.txt",
        "Dir/Program files/setup.txt", "diff/")


def examples(page, heading):
    """The command lines ("$ " before them) of the page's examples section."""
    run = subprocess.run(["groff", "-man", "-Kutf8", "-Tutf8", "-P-cbou", page],
                         capture_output=True, check=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    text = run.stdout.decode("utf-8")
    section = re.search(rf"(?m)^{heading}\n(.*?)^\S", text, re.S).group(1)
    return [line.strip()[2:] for line in section.split("\n") if line.strip().startswith("$ ")]


class ManPageExamplesTest(unittest.TestCase):
    def make_tree(self):
        self.dir = tempfile.mkdtemp(prefix="qh-man-examples-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name in TREE:
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if not name.endswith("/"):
                with open(path, "w") as f:
                    f.write(name + "\n")

    def sh(self, line):
        # The examples' folders from the root land in the test's folder instead.
        line = line.replace("-o/tmp/", f"-o{self.dir}/")
        env = dict(os.environ, PATH=os.path.dirname(QH) + os.pathsep + os.environ["PATH"])
        # As from a script, with no terminal: nothing is asked.
        return subprocess.run(["sh", "-c", line], cwd=self.dir, capture_output=True, env=env,
                              stdin=subprocess.DEVNULL)

    def listing(self, archive):
        return subprocess.run([QH, "l", archive], cwd=self.dir, capture_output=True).stdout

    def exists(self, name):
        return os.path.exists(os.path.join(self.dir, name))

    def test_examples_run_as_written(self):
        for page, heading in PAGES.items():
            with self.subTest(page=page):
                self.make_tree()
                lines = examples(page, heading)
                self.assertTrue(lines)
                for line in lines:
                    with self.subTest(line=line):
                        run = self.sh(line)
                        self.assertEqual(run.returncode, 0, run.stdout[-2000:])
                self.check_outcomes()

    def check_outcomes(self):
        self.assertIn(b"Dir/Program files/setup.txt", self.listing("docs.zip"))
        self.assertTrue(self.exists("docs/notes.txt"))
        self.assertIn(b"src/sub/b.h", self.listing("src.zip"))
        # One character before .cpp, at any depth, without folders.
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "one"))), ["a.cpp", "b.cpp"])
        mixed = self.listing("mixed.zip")
        self.assertIn(b"DIR1/deep/d.cpp", mixed)
        self.assertNotIn(b"src/a.cpp", mixed)
        texts = self.listing("texts.zip")
        self.assertIn(b"notes.txt", texts)
        self.assertNotIn(b"temp.txt", texts)
        self.assertIn(b"src/sub/b.cpp", self.listing("backup.7z"))
        self.assertIn(b"temp.txt", self.listing("texts.7z"))
        self.assertIn(b"Dir/Program files/setup.txt", self.listing("setup.zip"))
        # The difference holds what backup.7z lacks, never what it holds.
        difference = self.listing("diff/diff.7z")
        self.assertIn(b"notes.txt", difference)
        self.assertNotIn(b"src/a.cpp", difference)
        with open(os.path.join(self.dir, "usage.txt"), encoding="utf-8") as f:
            self.assertIn("(7-zip32.dll ver 3.13.00.04の説明)", f.read())


if __name__ == "__main__":
    unittest.main()
