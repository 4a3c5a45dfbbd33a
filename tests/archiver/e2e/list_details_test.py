"""What qh l tells beyond names, as bsdtar and unzip tell it: links with
their sizes and targets, the archive's comment, packed sizes, and the
footer's counts; on archives written by independent tools."""

import os
import subprocess
import tarfile
import unittest
import zipfile

from archiver_run import ArchiverTest, SUCCESS, NAME_COLUMN


def columns(run):
    """name -> (size, packed) of each entry line, as printed."""
    lines = run.text.split("\r\n")
    rules = [i for i, line in enumerate(lines) if line.startswith("-----")]
    return {line[NAME_COLUMN:]: (line[31:43].strip(), line[44:56].strip())
            for line in lines[rules[0] + 1:rules[1]]}


def footer(run):
    return run.text.split("\r\n")[-2][NAME_COLUMN:]


class ListDetailsTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        os.makedirs(os.path.join(self.src, "folder"))
        self.write_file("src/file.txt", b"twelve bytes")
        os.symlink("folder/../file.txt", os.path.join(self.src, "soft"))
        os.link(os.path.join(self.src, "file.txt"),
                os.path.join(self.src, "hard"))

    def test_links_show_their_targets_and_target_lengths(self):
        target = "folder/../file.txt"
        zip_archive = self.path("links.zip")
        subprocess.run(["zip", "-qy", zip_archive, "file.txt", "soft"],
                       cwd=self.src, check=True)
        tar_archive = self.path("links.tar")
        subprocess.run(["bsdtar", "-cf", tar_archive, "file.txt", "soft",
                        "hard"], cwd=self.src, check=True)
        cases = [
            (zip_archive, {"file.txt": ("12", "12"),
                           "soft -> " + target: (str(len(target)),
                                                 str(len(target)))}),
            (tar_archive, {"file.txt": ("12", "12"),
                           "soft -> " + target: (str(len(target)), "0"),
                           "hard -> file.txt": (str(len("file.txt")), "0")}),
        ]
        for archive, expected in cases:
            with self.subTest(archive=os.path.basename(archive)):
                run = self.qh("l", archive)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(columns(run), expected)

    def test_the_zip_comment_is_shown_line_by_line(self):
        cases = [
            (b"one line", ["Comment: one line"]),
            (b"first\r\nsecond\n\nfourth\n",
             ["Comment: first", "         second", "         ",
              "         fourth"]),
            (b"", []),
        ]
        for comment, expected in cases:
            with self.subTest(comment=comment):
                archive = self.path("c.zip")
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("a.txt", "a")
                    z.comment = comment
                lines = self.qh("l", archive).text.split("\r\n")
                start = lines.index("Type: zip") + 1
                self.assertEqual(lines[start:lines.index("", start)],
                                 expected)

    def test_a_tar_has_no_comment(self):
        archive = self.path("a.tar")
        subprocess.run(["bsdtar", "-cf", archive, "file.txt"], cwd=self.src,
                       check=True)
        self.assertNotIn("Comment:", self.qh("l", archive).text)

    def test_packed_sizes_of_names_written_with_backslashes(self):
        archive = self.path("dos.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, system in (("dos\\made.txt", 0), ("unix\\made.txt", 3)):
                info = zipfile.ZipInfo(name)
                info.create_system = system
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, b"repeat " * 100)
            packed = {i.filename.replace("\\", "/"): str(i.compress_size)
                      for i in z.infolist()}
        run = self.qh("l", archive)
        self.assertEqual({name: cols[1] for name, cols in columns(run).items()},
                         packed)

    def test_a_sparse_files_packed_size_is_what_is_stored(self):
        path = os.path.join(self.src, "sparse.bin")
        with open(path, "wb") as f:
            f.truncate(8 << 20)
            f.seek(4 << 20)
            f.write(b"data" * 1024)
        archive = self.path("sparse.tar")
        subprocess.run(["bsdtar", "-cf", archive, "--read-sparse",
                        "sparse.bin"], cwd=self.src, check=True)
        with tarfile.open(archive) as t:
            member = t.getmember("sparse.bin")
        if not member.sparse:
            self.skipTest("this file system keeps no holes")
        stored = sum(length for _, length in member.sparse)
        run = self.qh("l", archive)
        self.assertEqual(columns(run)["sparse.bin"],
                         (str(8 << 20), str(stored)))

    def test_footer_counts_files_and_folders_apart(self):
        cases = [
            (["file.txt", "folder"], "1 file, 1 folder"),
            (["file.txt", "soft"], "2 files, 0 folders"),
            (["folder", "other"], "0 files, 2 folders"),
        ]
        os.makedirs(os.path.join(self.src, "other"))
        for names, expected in cases:
            with self.subTest(names=names):
                archive = self.path("f.zip")
                if os.path.exists(archive):
                    os.remove(archive)
                subprocess.run(["zip", "-qy", archive, *names], cwd=self.src,
                               check=True)
                self.assertEqual(footer(self.qh("l", archive)), expected)


if __name__ == "__main__":
    unittest.main()
