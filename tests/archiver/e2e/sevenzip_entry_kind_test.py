"""What a 7z entry without data is, a file or a folder, as its attributes,
Unix mode and empty-file flag say: the listing and the update see the same
kind. Archives from the tests' own 7z generator."""

import os
import sys
import unittest

from archiver_run import ArchiverTest, SUCCESS

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402

# The generator's default time, 2022-06-18 04:26:40 UTC, in Unix seconds.
MTIME = 1_655_526_400
REGULAR, DIRECTORY = 0o100644 << 16, 0o040755 << 16
UNIX, FOLDER_BIT, ARCHIVE_BIT = 0x8000, 0x10, 0x20

# (what, stored attributes, empty-file flag, a folder?)
CASES = [
    ("Unix regular file, no empty-file flag", UNIX | ARCHIVE_BIT | REGULAR,
     False, False),
    ("Unix folder with the empty-file flag", UNIX | FOLDER_BIT | DIRECTORY,
     True, True),
    ("Windows folder attribute", FOLDER_BIT, False, True),
    ("Windows file with the empty-file flag", ARCHIVE_BIT, True, False),
    ("Windows file without the empty-file flag", ARCHIVE_BIT, False, True),
]


class SevenZipEntryKindTest(ArchiverTest):
    def archive_with(self, case, attributes, empty_file):
        archive = self.path("kind%d.7z" % case)
        entry = make_7z.Entry("a", None, attributes=attributes,
                              empty_file=empty_file)
        make_7z.write(archive, [entry, make_7z.Entry("b", b"data")],
                      lambda data: make_7z.chain_folder(["copy"], data))
        return archive

    def disk_item(self, case, is_folder):
        work = self.path("work%d" % case)
        os.makedirs(work)
        path = os.path.join(work, "a")
        if is_folder:
            os.mkdir(path)
        else:
            open(path, "wb").close()
        os.utime(path, (MTIME, MTIME))
        return work

    def test_the_listing_and_the_update_agree(self):
        for case, (what, attributes, empty_file, is_folder) in enumerate(CASES):
            with self.subTest(what):
                archive = self.archive_with(case, attributes, empty_file)
                listing = self.qh("l", archive, cwd=self.path())
                self.assertEqual(listing.result, SUCCESS, listing.text)
                self.assertIn("1 file, 1 folder" if is_folder
                              else "2 files, 0 folders", listing.text)
                work = self.disk_item(case, is_folder)
                update = self.qh("u", "-t7z", archive, "a", cwd=work)
                self.assertEqual(update.result, SUCCESS, update.text)
                self.assertIn("nothing to change", update.text)


if __name__ == "__main__":
    unittest.main()
