"""The README's examples for a Linux shell, run through sh with the built
qh and its library: quoted, they reach the library as the usage text
writes them; the line marked wrong shows what the shell makes of them
unquoted."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

QH = os.environ.get("QH", "")
README = os.environ.get("README", "")
TREE = ("src/a.cpp", "src/a.h", "src/sub/b.cpp", "src/sub/b.h",
        "DIR1/c.cpp", "DIR1/deep/d.cpp", "notes.txt", "temp.txt",
        "Dir/Program files/setup.txt", "main.cpp", "diff/older.7z")


def shell_examples():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## From a Linux shell", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    return block.splitlines()


class ShellExamplesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qh-shell-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name in TREE:
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(name + "\n")
        self.env = dict(os.environ, PATH=os.path.dirname(QH) + os.pathsep + os.environ["PATH"])

    def sh(self, line):
        # The examples' folder from the root lands in the test's folder instead.
        line = line.replace("-o/tmp/", f"-o{self.dir}/")
        # As from a script, with no terminal: nothing is asked.
        run = subprocess.run(["sh", "-c", line], cwd=self.dir, capture_output=True, env=self.env,
                             stdin=subprocess.DEVNULL)
        result = re.search(rb"\[Result 0x([0-9A-F]{8})\]", run.stdout)
        self.assertIsNotNone(result, run.stdout)
        return int(result.group(1), 16)

    def listing(self, archive):
        return subprocess.run([QH, "l", archive], cwd=self.dir, capture_output=True).stdout

    def test_examples_run_as_written(self):
        for line in shell_examples():
            with self.subTest(line=line):
                result = self.sh(line)
                if "# wrong" in line:
                    self.assertNotEqual(result, 0)
                else:
                    self.assertEqual(result, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.dir, "soft", "src", "sub", "b.cpp")))
        self.assertIn(b"DIR1/deep/d.cpp", self.listing("src.zip"))
        texts = self.listing("texts.zip")
        self.assertIn(b"notes.txt", texts)
        self.assertNotIn(b"temp.txt", texts)
        archive = self.listing("archive.zip")
        self.assertIn(b"src/sub/b.h", archive)
        self.assertNotIn(b"src/a.h", archive)
        self.assertIn(b"Dir/Program files/setup.txt", archive)
        self.assertIn(b"main.cpp", archive)
        # The difference holds what the base archive lacks, never the base
        # archive itself nor what lies in the difference's own folder.
        difference = self.listing("diff/diff.7z")
        self.assertIn(b"notes.txt", difference)
        self.assertNotIn(b"main.cpp", difference)
        self.assertNotIn(b"archive.7z", difference)
        self.assertNotIn(b"older.7z", difference)


if __name__ == "__main__":
    unittest.main()
