"""t, e and x on every core: the files on disk, the report and the result
are the same for -mmt=1 and for every core, also with duplicate names,
numbered names (-aou), damaged entries and names that are both a file and
a folder."""

import os
import random
import subprocess
import unittest
import warnings
import zipfile

from archiver_run import ArchiverTest, MTIME, SUCCESS, snapshot

THREADS = [["-mmt=1"], ["-mmt=3"], []]


def many_files_zip(path, seed=7):
    """Files of many sizes, some compressible, some not, in folders, and
    the same name twice."""
    rng = random.Random(seed)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(80):
            size = rng.choice([0, 10, 3000, 70_000, 400_000])
            data = (rng.randbytes(size) if i % 3 == 0
                    else (b"text %d\n" % i) * (size // 8))
            z.writestr("d%d/f%03d.bin" % (i % 5, i), data)
        z.writestr("twice.txt", b"first")
        with_dup = zipfile.ZipInfo("twice.txt")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            z.writestr(with_dup, b"second, longer")
        z.writestr("last.txt", b"last")
    return path


def resetting_tree(top, seed=11):
    """About 12 MiB in files of many sizes, words and random bytes: written
    with a small dictionary, one LZMA2 folder with many dictionary resets."""
    rng = random.Random(seed)
    words = [b"stream", b"chunk", b"part", b"reset", b"folder"]
    os.makedirs(top)
    for i in range(12):
        size = rng.choice([100, 300_000, 1_500_000, 2_000_000])
        data = (rng.randbytes(size) if i % 4 == 1 else
                b" ".join(rng.choices(words, k=size // 5))[:size])
        with open(os.path.join(top, "f%02d.bin" % i), "wb") as f:
            f.write(data)


class ParallelReadTest(ArchiverTest):
    def runs(self, label, *args, prepare=None):
        """(report, result, files) of one command on each thread count,
        each into a folder of its own."""
        outcomes = []
        for threads in THREADS:
            out = self.path(label, "threads%s" % "".join(threads))
            os.makedirs(out)
            if prepare:
                prepare(out)
            run = self.qh(*args, "-o" + out, *threads)
            outcomes.append((run.text.replace(out, "OUT"), run.result,
                             snapshot(out)))
        return outcomes

    def assert_all_same(self, outcomes):
        for outcome in outcomes[1:]:
            self.assertEqual(outcome[0], outcomes[0][0])
            self.assertEqual(outcome[1], outcomes[0][1])
            self.assertEqual(outcome[2], outcomes[0][2])

    def test_extract_and_test_alike_on_any_number_of_threads(self):
        archive = many_files_zip(self.path("many.zip"))
        for command in ("x", "e", "t"):
            with self.subTest(command=command):
                outcomes = self.runs(command, command, "-y", archive)
                self.assert_all_same(outcomes)
                self.assertEqual(outcomes[0][1], SUCCESS, outcomes[0][0])
        # The later of two entries of one name wins, as in a serial run.
        files = self.runs("again", "x", "-y", archive)[-1][2]
        self.assertEqual(files["twice.txt"][1], b"second, longer")

    def test_numbered_names_alike(self):
        archive = many_files_zip(self.path("many.zip"))

        def existing(out):
            for name in ("twice.txt", "last.txt", "twice_1.txt"):
                with open(os.path.join(out, name), "wb") as f:
                    f.write(b"on disk")
                os.utime(os.path.join(out, name), (MTIME, MTIME))
        for mode in ("-aou", "-aot", "-aos"):
            with self.subTest(mode=mode):
                outcomes = self.runs(mode, "x", mode, archive,
                                     prepare=existing)
                self.assert_all_same(outcomes)
                if mode == "-aou":
                    self.assertIn("twice_2.txt", outcomes[0][2])

    def test_damaged_entries_alike(self):
        archive = many_files_zip(self.path("many.zip"))
        with zipfile.ZipFile(archive) as z:
            offsets = [i.header_offset for i in z.infolist()
                       if i.compress_size > 1000][::7]
        for offset in offsets:
            self.flip_byte(archive, offset + 200)
        for command in ("x", "t"):
            with self.subTest(command=command):
                outcomes = self.runs(command, command, "-y", archive)
                self.assert_all_same(outcomes)
                self.assertNotEqual(outcomes[0][1], SUCCESS)

    def test_a_file_then_a_folder_of_the_same_name_alike(self):
        archive = self.path("clash.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a", b"x" * 300_000)
            z.writestr("a/b.txt", b"inside")
            z.writestr("c/d.txt", b"d")
            z.writestr("c", b"file over folder")
        self.assert_all_same(self.runs("clash", "x", "-y", archive))

    def resetting_7z(self):
        resetting_tree(self.path("tree"))
        archive = self.path("resets.7z")
        run = self.qh("a", "-t7z", "-mx=1", "-m0=LZMA2:d=1m", archive, "tree")
        self.assertEqual(run.result, SUCCESS, run.text)
        return archive

    def test_one_lzma2_folder_alike_in_parts(self):
        archive = self.resetting_7z()
        for command in ("t", "x"):
            with self.subTest(command=command):
                outcomes = self.runs(command, command, "-y", archive)
                self.assert_all_same(outcomes)
                self.assertEqual(outcomes[0][1], SUCCESS, outcomes[0][0])
        for name, (_, data, _) in snapshot(self.path("tree")).items():
            self.assertEqual(outcomes[0][2]["tree/" + name][1], data)
        # Damage in the middle: the same files come out whole, the same
        # fail, on one thread and in parts.
        self.flip_byte(archive, os.path.getsize(archive) // 2)
        outcomes = self.runs("damaged", "x", "-y", archive)
        self.assert_all_same(outcomes)
        self.assertNotEqual(outcomes[0][1], SUCCESS)

    def test_every_core_is_used(self):
        # A zip's entries on workers; one 7z folder in parts beside the
        # thread that decodes it (which starts on one thread too).
        for archive, least in ((many_files_zip(self.path("many.zip")), 4),
                               (self.resetting_7z(), 3)):
            for threads in (["-mmt=4"], ["-mmt=1"]):
                with self.subTest(archive=archive, threads=threads):
                    self.assertEqual(self.clones(archive, threads) >= least,
                                     threads == ["-mmt=4"])

    def clones(self, archive, threads):
        traced = subprocess.run(
            ["strace", "-f", "-e", "trace=clone,clone3", "-o",
             self.path("trace"), os.environ["QH"], "t", archive, *threads],
            capture_output=True)
        self.assertEqual(traced.returncode, 0)
        with open(self.path("trace")) as f:
            return sum("clone" in line for line in f)


if __name__ == "__main__":
    unittest.main()
