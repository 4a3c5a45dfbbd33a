"""Zip compression on worker threads: the same archive whatever the number
of threads, read back by independent tools, in bounded memory, and no
threads at all for a small job."""

import os
import random
import re
import subprocess
import unittest
import zipfile

from archiver_run import (ArchiverTest, MEMORY_BOUNDS, QH, SANITIZED, SUCCESS,
                          make_tree, snapshot)

PIECE = 256 << 10


def mixed_tree():
    rng = random.Random(7)
    text = b"".join(b"line %d of some text to compress\n" % i
                    for i in range(120_000))
    tree = {
        # Sizes around the pieces that files are cut into.
        "edge/one-piece.bin": rng.randbytes(PIECE),
        "edge/one-more.txt": text[:PIECE + 1],
        "edge/three-pieces.txt": text[:3 * PIECE],
        "edge/empty.txt": b"",
        "edge/tiny.txt": b"x",
        "big/text.log": text,
        "big/random.bin": rng.randbytes(2_500_000),
        "big/zeros.img": bytes(3_000_000),
        "empty folder/": None,
    }
    for i in range(60):
        tree["many/f%02d.txt" % i] = text[i * 1000:i * 1000 + rng.randint(0, 60_000)]
    return tree


class ParallelZipTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        make_tree(os.path.join(self.work, "data"), mixed_tree())
        os.symlink("big/text.log", os.path.join(self.work, "data", "link"))

    def archive(self, name, *switches, command="a"):
        archive = os.path.join(self.work, name)
        run = self.qh(command, "-tzip", archive, "data", *switches,
                      cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        with open(archive, "rb") as f:
            return f.read()

    def threads_started(self, *args):
        """How many threads qh started besides its own, seen by strace."""
        trace = self.path("trace")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3",
                        "-o", trace, QH, *args], cwd=self.work, check=True,
                       capture_output=True)
        # A finished call, or the end of an interrupted one, gives the pid.
        with open(trace) as f:
            return sum(1 for line in f
                       if "clone" in line and re.search(r"= [1-9]\d*$", line))

    def test_the_same_bytes_whatever_the_number_of_threads(self):
        for level in ("-mx=1", "-mx=6", "-mx=9"):
            with self.subTest(level=level):
                one = self.archive("one.zip", level, "-mmt=1")
                for threads in ("-mmt=off", "-mmt=2", "-mmt=7", "-mmt=on"):
                    name = "many%s.zip" % threads
                    self.assertEqual(self.archive(name, level, threads), one,
                                     threads)
                    os.remove(os.path.join(self.work, name))
                self.assertEqual(self.archive("default.zip", level), one)
                for name in ("one.zip", "default.zip"):
                    os.remove(os.path.join(self.work, name))

    def test_updates_are_the_same_bytes_too(self):
        base = self.archive("base.zip", "-mmt=1")
        with open(os.path.join(self.work, "data", "big", "text.log"), "ab") as f:
            f.write(b"one more line\n")
        self.write_file("work/data/new/added.txt", b"added " * 100_000)
        results = []
        for threads in ("-mmt=1", "-mmt=8"):
            name = "update%s.zip" % threads
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(base)
            results.append(self.archive(name, threads, command="u"))
        self.assertEqual(results[0], results[1])
        self.assertNotEqual(results[0], base)

    def test_independent_tools_read_back_every_file(self):
        self.archive("new.zip")
        archive = os.path.join(self.work, "new.zip")
        source = snapshot(os.path.join(self.work, "data"))
        subprocess.run(["unzip", "-tq", archive], check=True,
                       capture_output=True)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.read("data/big/text.log"),
                             source["big/text.log"][1])
        for tool in (["unzip", "-q", archive, "-d"],
                     ["bsdtar", "-xf", archive, "-C"]):
            out = self.path("out-" + tool[0])
            os.makedirs(out)
            subprocess.run(tool + [out], check=True, capture_output=True)
            self.assertEqual(snapshot(os.path.join(out, "data")), source,
                             tool[0])

    def test_sizes_stay_close_to_one_stream(self):
        ours = len(self.archive("new.zip", "-mx=6"))
        subprocess.run(["zip", "-qr", "-6", "peer.zip", "data"],
                       cwd=self.work, check=True)
        peer = os.path.getsize(os.path.join(self.work, "peer.zip"))
        self.assertLess(ours, peer * 1.01)

    @unittest.skipIf(SANITIZED, MEMORY_BOUNDS)
    def test_memory_holds_pieces_not_files(self):
        with open(os.path.join(self.work, "data", "big", "huge.bin"), "wb") as f:
            for _ in range(64):
                f.write(os.urandom(1 << 20))
        # GNU time reports qh's own peak; a child of this process would
        # count this process's memory from before its exec.
        peak = self.path("peak")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak, QH, "a",
                        "-tzip", "-mmt=8", "new.zip", "data"], cwd=self.work,
                       check=True, stdout=subprocess.DEVNULL)
        with open(peak) as f:
            self.assertLess(int(f.read().split()[-1]) << 10, 48 << 20)

    def test_a_file_that_deflate_does_not_shrink_is_stored(self):
        rng = random.Random(14)
        text = b"".join(b"line %d of the text\n" % i for i in range(200_000))
        # name: data, whether it is stored. Deflate adds about 0.03% to
        # data it cannot shrink; the zeros after 6 MiB of random bytes make
        # the whole smaller only at its end, the text after them well
        # before it.
        cases = {
            "random-600k.bin": (rng.randbytes(600_000), True),
            "random-3m.bin": (rng.randbytes(3_000_000), True),
            "text-3m.txt": (text[:3_000_000], False),
            "random-then-zeros.bin": (rng.randbytes(6 << 20) + bytes(8192),
                                      False),
            "zeros-then-random.bin": (bytes(1 << 20) + rng.randbytes(3 << 20),
                                      False),
            "random-then-text.bin": (rng.randbytes(6 << 20) + text * 2, False),
        }
        for name, (data, _) in cases.items():
            self.write_file(os.path.join("work", "sizes", name), data)
        archives = []
        for threads in ("-mmt=1", "-mmt=2", "-mmt=4"):
            archive = os.path.join(self.work, "sizes%s.zip" % threads)
            run = self.qh("a", "-tzip", archive, "sizes", threads,
                          cwd=self.work)
            self.assertEqual(run.result, SUCCESS, run.text)
            subprocess.run(["unzip", "-tq", archive], check=True,
                           capture_output=True)
            with open(archive, "rb") as f:
                archives.append(f.read())
            with zipfile.ZipFile(archive) as z:
                for name, (data, stored) in cases.items():
                    with self.subTest(name=name, threads=threads):
                        info = z.getinfo("sizes/" + name)
                        self.assertEqual(info.compress_type,
                                         zipfile.ZIP_STORED if stored
                                         else zipfile.ZIP_DEFLATED)
                        self.assertLessEqual(info.compress_size, len(data))
                        self.assertEqual(z.read(info), data)
        self.assertEqual(archives[1], archives[0])
        self.assertEqual(archives[2], archives[0])

    @unittest.skipIf(len(os.sched_getaffinity(0)) < 2, "needs two cores")
    def test_threads_only_where_they_pay(self):
        self.assertGreater(self.threads_started("a", "-tzip", "all.zip", "data"), 0)
        self.assertEqual(
            self.threads_started("a", "-tzip", "-mmt=off", "one.zip", "data"), 0)
        self.assertEqual(
            self.threads_started("a", "-tzip", "-mmt=1", "one.zip", "data"), 0)
        self.assertEqual(self.threads_started(
            "a", "-tzip", "few.zip", "data/edge/tiny.txt", "data/many/f01.txt",
            "data/many/f02.txt"), 0)


if __name__ == "__main__":
    unittest.main()
