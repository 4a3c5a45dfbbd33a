"""Writers of one archive at the same time, through real qh processes:
they are serialised, readers are not held up, and the temporary files of
killed writers are removed by the next writer, never those of live ones."""

import fcntl
import glob
import os
import random
import signal
import subprocess
import time
import unittest
import zipfile

from archiver_run import QH, ArchiverTest, SUCCESS, qh

ROUNDS = 10


def start(*args, cwd):
    return subprocess.Popen([QH, *args], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)


def names_in(archive):
    listing = subprocess.run(["bsdtar", "-tf", archive], capture_output=True,
                             check=True).stdout.decode()
    return set(listing.split())


class ConcurrentWritersTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        # Big enough that each writer takes a while to build its archive.
        for name in ["first.bin", "second.bin", "old.txt"]:
            self.write_file("src/" + name, os.urandom(1 << 20))

    def test_two_writers_keep_both_additions(self):
        cases = [("existing zip", "arc.zip", True),
                 ("new zip", "arc.zip", False),
                 ("existing 7z", "arc.7z", True)]
        for what, name, existing in cases:
            for round in range(ROUNDS if name.endswith(".zip") else 3):
                with self.subTest(what, round=round):
                    archive = self.path(name)
                    if os.path.exists(archive):
                        os.remove(archive)
                    expected = {"first.bin", "second.bin"}
                    if existing:
                        self.assertEqual(qh("a", archive, "-mx=1", "old.txt",
                                            cwd=self.path("src")).result,
                                         SUCCESS)
                        expected.add("old.txt")
                    writers = [start("a", archive, "-mx=1", file,
                                     cwd=self.path("src"))
                               for file in ["first.bin", "second.bin"]]
                    for writer in writers:
                        output = writer.communicate(timeout=120)[0]
                        self.assertEqual(writer.returncode, 0, output[-300:])
                    self.assertEqual(names_in(archive), expected)
                    self.assertEqual(glob.glob(archive + ".qh-*"), [])

    def test_readers_pass_a_held_lock_and_writers_wait_for_it(self):
        archive = self.path("arc.zip")
        self.assertEqual(qh("a", archive, "old.txt", cwd=self.path("src"))
                         .result, SUCCESS)
        with open(archive, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            for command in ["l", "t"]:
                run = subprocess.run([QH, command, archive], timeout=60,
                                     capture_output=True)
                self.assertEqual(run.returncode, 0, run.stdout[-300:])
            writer = start("a", archive, "first.bin", cwd=self.path("src"))
            time.sleep(0.5)
            self.assertIsNone(writer.poll(), "the writer did not wait")
        output = writer.communicate(timeout=120)[0]
        self.assertEqual(writer.returncode, 0, output[-300:])
        self.assertEqual(names_in(archive), {"old.txt", "first.bin"})


class StaleTempFilesTest(ArchiverTest):
    def test_only_the_files_of_dead_writers_go(self):
        self.write_file("src/a.txt", b"a")
        os.makedirs(self.path("work"))
        archive = self.path("arc.zip")
        stale = [self.write_file("arc.zip.qh-Ab12Cd.tmp", b"left"),
                 self.write_file("work/arc.zip.qh-Zz99zz.tmp", b"")]
        kept = [self.write_file(name, b"x") for name in [
            "arc.zip.qh-Live00.tmp",      # its writer is alive
            "other.zip.qh-Ab12Cd.tmp",    # another archive's
            "arc.zip.qh-Ab12C.tmp",       # not a name this library makes
            "arc.zip.qh-Ab12Cd.tmp.keep"]]
        with open(kept[0], "rb") as live:
            fcntl.flock(live, fcntl.LOCK_EX)
            run = self.qh("a", archive, "-w" + self.path("work"), "a.txt",
                          cwd=self.path("src"))
        self.assertEqual(run.result, SUCCESS, run.text)
        for path in stale:
            self.assertFalse(os.path.exists(path), path)
        for path in kept:
            self.assertTrue(os.path.exists(path), path)

    def test_the_next_writer_cleans_up_after_killed_ones(self):
        self.write_file("src/big.bin", os.urandom(40 << 20))
        self.write_file("src/small.txt", b"small")
        archive = self.path("arc.zip")
        self.assertEqual(qh("a", archive, "small.txt",
                            cwd=self.path("src")).result, SUCCESS)
        random.seed(8)
        for _ in range(5):
            writer = start("a", archive, "big.bin", "-mx=1",
                           cwd=self.path("src"))
            time.sleep(random.uniform(0.01, 0.3))
            writer.send_signal(signal.SIGKILL)
            writer.wait()
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
        run = self.qh("a", archive, "small.txt", cwd=self.path("src"))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(glob.glob(archive + ".qh-*"), [])


if __name__ == "__main__":
    unittest.main()
