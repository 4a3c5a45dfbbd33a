"""The summary lines of x and t count with the noun in agreement, as the
listing's footer does: "1 file", "2 files", "1 entry"."""

import unittest
import zipfile

from archiver_run import DAMAGED, SUCCESS, TempDirTest, qh


class SummaryCountsTest(TempDirTest):
    def zip_with(self, entries):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name in entries:
                z.writestr(name, b"" if name.endswith("/") else b"data\n")
        return archive

    def test_extract_and_test_summaries(self):
        cases = [
            (["a.txt"], "Extracted 1 file and 0 folders",
             "Everything is OK: 1 entry tested"),
            (["a.txt", "b.txt"], "Extracted 2 files and 0 folders",
             "Everything is OK: 2 entries tested"),
            (["d/", "d/a.txt"], "Extracted 1 file and 1 folder",
             "Everything is OK: 2 entries tested"),
            (["d/", "e/"], "Extracted 0 files and 2 folders",
             "Everything is OK: 2 entries tested"),
        ]
        for entries, extracted, tested in cases:
            with self.subTest(entries=entries):
                archive = self.zip_with(entries)
                out = self.path("out-" + str(len(entries)) + entries[0][0])
                run = qh("x", archive, "-o" + out, cwd=self.dir)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn(extracted + " into ", run.text)
                run = qh("t", archive, cwd=self.dir)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn(tested, run.text)

    def test_failed_test_summary(self):
        archive = self.zip_with(["a.txt"])
        with open(archive, "r+b") as f:
            data = f.read()
            f.seek(data.index(b"data\n"))
            f.write(b"DATA\n")
        run = qh("t", archive, cwd=self.dir)
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertIn("1 of 1 entry failed", run.text)


if __name__ == "__main__":
    unittest.main()
