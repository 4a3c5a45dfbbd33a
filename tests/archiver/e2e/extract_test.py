"""qh e and x through the real library: trees come back byte for byte with
their times; existing files, passwords and damaged data are handled."""

import io
import os
import stat
import subprocess
import tarfile
import unittest
import zipfile

from archiver_run import (ALL_KINDS, ArchiverTest, MTIME, QH, SUCCESS, SKIPPED,
                          DAMAGED, PASSWORD, WRITE_ERROR, make_tree, snapshot,
                          write_archive)


class ExtractTest(ArchiverTest):
    def test_x_restores_the_tree_of_every_kind(self):
        for kind in ALL_KINDS:
            with self.subTest(kind=kind):
                archive = self.archive_of(kind)
                out = self.path("out-" + kind)
                run = self.qh("x", archive, "-o" + out)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(snapshot(out), snapshot(self.path("src-" + kind)))

    def test_symlinks_inside_are_restored(self):
        source = self.path("links")
        make_tree(source, {"dir/target.txt": b"t"})
        os.symlink("dir/target.txt", os.path.join(source, "link"))
        os.symlink("../link", os.path.join(source, "dir", "up"))
        for kind in ["zip", "tar", "7z"]:
            with self.subTest(kind=kind):
                archive = write_archive(kind, source, self.path("l." + kind))
                out = self.path("out-" + kind)
                run = self.qh("x", archive, "-o" + out)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(os.readlink(os.path.join(out, "dir", "up")),
                                 "../link")
                self.assertEqual(snapshot(out), snapshot(source))

    def test_e_drops_the_folders(self):
        archive = self.archive_of("zip")
        run = self.qh("e", archive, "-oflat", "*.txt")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(sorted(os.listdir(self.path("flat"))),
                         ["empty.txt", "readme.txt", "with blank.txt",
                          "\u30d5\u30a1\u30a4\u30eb.txt"])

    def test_default_output_is_the_current_folder(self):
        archive = self.archive_of("zip")
        os.makedirs(self.path("here"))
        run = self.qh("x", archive, "readme.txt", cwd=self.path("here"))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(os.listdir(self.path("here")), ["readme.txt"])

    def test_existing_files_by_mode(self):
        archive = self.path("one.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("name.txt", b"new")
        cases = [
            ((), SKIPPED, {"name.txt": b"old"}),
            (("-aos",), SUCCESS, {"name.txt": b"old"}),
            (("-aoa",), SUCCESS, {"name.txt": b"new"}),
            (("-y",), SUCCESS, {"name.txt": b"new"}),
            (("-aou",), SUCCESS, {"name.txt": b"old", "name_1.txt": b"new",
                                  "name_2.txt": b"new"}),
            (("-aot",), SUCCESS, {"name.txt": b"new", "name_1.txt": b"new",
                                  "name_2.txt": b"old"}),
        ]
        for args, result, expected in cases:
            with self.subTest(args=args):
                out = self.path("out" + "".join(args))
                os.makedirs(out)
                with open(os.path.join(out, "name.txt"), "wb") as f:
                    f.write(b"old")
                for _ in range(2 if args in (("-aou",), ("-aot",)) else 1):
                    run = self.qh("x", archive, "-o" + out, *args)
                    self.assertEqual(run.result, result, run.text)
                found = {}
                for name in os.listdir(out):
                    with open(os.path.join(out, name), "rb") as f:
                        found[name] = f.read()
                if args == ("-aot",):
                    # The second run renames the first run's file.
                    expected = {"name.txt": b"new", "name_1.txt": b"old",
                                "name_2.txt": b"new"}
                self.assertEqual(found, expected)
                if result == SKIPPED:
                    self.assertIn("name.txt", run.text)

    def test_an_existing_folder_keeps_its_mode_and_time(self):
        archive = self.path("folders.tar")
        with tarfile.open(archive, "w") as tar:
            for name in ("kept", "new"):
                info = tarfile.TarInfo(name)
                info.type, info.mode, info.mtime = tarfile.DIRTYPE, 0o755, 0
                tar.addfile(info)
            info = tarfile.TarInfo("kept/file.txt")
            info.size = 4
            tar.addfile(info, io.BytesIO(b"data"))
        for switches, replaced in [((), False), (("-aos",), False),
                                   (("-aou",), False), (("-aot",), False),
                                   (("-y",), True), (("-aoa",), True)]:
            with self.subTest(switches=switches):
                out = self.path("out" + "".join(switches))
                os.makedirs(os.path.join(out, "kept"), mode=0o700)
                os.utime(os.path.join(out, "kept"), (MTIME, MTIME))
                run = self.qh("x", archive, "-o" + out, *switches)
                self.assertEqual(run.result, SUCCESS, run.text)
                kept = os.stat(os.path.join(out, "kept"))
                self.assertEqual(stat.S_IMODE(kept.st_mode),
                                 0o755 if replaced else 0o700)
                self.assertEqual(kept.st_mtime, 0 if replaced else MTIME)
                new = os.stat(os.path.join(out, "new"))
                self.assertEqual((stat.S_IMODE(new.st_mode), new.st_mtime),
                                 (0o755 & ~self.umask(), 0))

    def umask(self):
        mask = os.umask(0)
        os.umask(mask)
        return mask

    def test_passwords_leave_no_partial_file(self):
        for kind in ["zip", "aes.zip"]:
            archive = self.archive_of(kind, password="pw", name="e-" + kind + ".zip")
            for args, result in [((), PASSWORD), (("-pbad",), PASSWORD),
                                 (("-ppw",), SUCCESS)]:
                with self.subTest(kind=kind, args=args):
                    out = self.path("out-%s%s" % (kind, "".join(args)))
                    run = self.qh("x", archive, "-o" + out, *args)
                    self.assertEqual(run.result, result, run.text)
                    files = [f for _, _, fs in os.walk(out) for f in fs]
                    if result == SUCCESS:
                        self.assertEqual(snapshot(out),
                                         snapshot(self.path("src-" + kind)))
                    else:
                        # Only the unencrypted empty file may come out.
                        self.assertLessEqual(set(files), {"empty.txt"})

    def test_damaged_entry_is_not_left_behind(self):
        path = self.path("stored.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
            z.writestr("good.txt", b"good data")
            z.writestr("bad.txt", b"bad data" * 1000)
        self.flip_byte(path, self.read_file("stored.zip").index(b"bad data") + 5000)
        run = self.qh("x", path, "-oout")
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertEqual(os.listdir(self.path("out")), ["good.txt"])

    def test_a_large_entry_decoded_beside_its_writing(self):
        # Entries of 16 MiB or more decode on a thread beside the writing:
        # the same bytes, and a write failure or damage found on either
        # side fails the entry and leaves no file.
        big = b"".join(b"%08d some text\n" % i for i in range(1_200_000))
        archive = self.path("big.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("big.txt", big)
            z.writestr("small.txt", b"small")
        run = self.qh("x", archive, "-oout")
        self.assertEqual(run.result, SUCCESS, run.text)
        with open(self.path("out", "big.txt"), "rb") as f:
            self.assertEqual(f.read(), big)
        limited = subprocess.run(
            ["bash", "-c", 'ulimit -f 4096 && exec "$@"', "qh", QH, "x",
             archive, "-olimited"], cwd=self.dir, capture_output=True)
        self.assertEqual(limited.returncode, WRITE_ERROR, limited)
        self.assertIn(b"File too large", limited.stdout)
        self.assertEqual(os.listdir(self.path("limited")), ["small.txt"])
        self.flip_byte(archive, len(big) // 40)
        run = self.qh("x", archive, "-odamaged")
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertEqual(os.listdir(self.path("damaged")), ["small.txt"])

    def test_damaged_gzip_writes_nothing(self):
        archive = self.archive_of("tar.gz")
        self.flip_byte(archive, os.path.getsize(archive) - 6)
        run = self.qh("x", archive, "-oout")
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_no_set_id_bits(self):
        source = self.path("modes")
        make_tree(source, {"tool": b"#!/bin/sh\n"})
        os.chmod(os.path.join(source, "tool"), 0o6755)
        subprocess.run(["bsdtar", "-cf", self.path("m.tar"), "tool"],
                       cwd=source, check=True)
        run = self.qh("x", "m.tar", "-oout")
        self.assertEqual(run.result, SUCCESS, run.text)
        mode = os.stat(self.path("out", "tool")).st_mode
        self.assertEqual(mode & 0o7000, 0)
        self.assertTrue(mode & 0o100)

    def test_zip64_with_more_than_65535_entries(self):
        path = self.path("many.zip")
        with zipfile.ZipFile(path, "w") as z:
            for i in range(65600):
                z.writestr("d%02d/f%05d" % (i % 50, i), b"%d" % i)
        self.assertEqual(self.qh("t", path).result, SUCCESS)
        run = self.qh("x", path, "-oout")
        self.assertEqual(run.result, SUCCESS)
        self.assertIn("Extracted 65600 files", run.text)
        self.assertEqual(self.read_file("out/d07/f65557"), b"65557")


if __name__ == "__main__":
    unittest.main()
