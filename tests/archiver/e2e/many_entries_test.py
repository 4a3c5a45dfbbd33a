"""Many small entries: 20,000 of them in zip, 7z and tar give the same
files, report and result on one thread and on every thread, for x and t,
with folders of one file beside folders of thousands and a few larger
files among them; and 200,000 of them are listed and tested in memory
that their names and a small table take, well under what they took
before."""

import io
import os
import random
import subprocess
import tarfile
import unittest
import zipfile

from archiver_run import (ArchiverTest, MEMORY_BOUNDS, MTIME, QH, SANITIZED,
                          SUCCESS, snapshot)
from sevenzip_blocks import write_blocks, make_7z

ENTRIES = 20_000
THREADS = [["-mmt=1"], []]
# What l and t may hold for an archive of many entries: a fixed amount and
# about 200 bytes an entry beyond its name (they took some 600 before the
# directory became one compact table).
MANY = 200_000
FIXED_BYTES = 16 << 20
BYTES_PER_ENTRY = 200


def many_entries():
    """name -> data: one folder of 6,000 files, 200 folders of a few,
    the rest in folders of about a hundred, and every 997th file large."""
    rng = random.Random(20)
    entries = {}
    for i in range(ENTRIES):
        if i < 6_000:
            folder = "one"
        elif i < 7_000:
            folder = "few/f%03d" % (i // 5)
        else:
            folder = "d%03d" % (i // 100)
        data = b"line %d\n" % i
        if i % 997 == 0:
            data = rng.randbytes(300_000)
        entries["%s/e%05d.txt" % (folder, i)] = data
    return entries


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            info = zipfile.ZipInfo(name, (2020, 9, 13, 12, 26, 40))
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)


def write_tar(path, entries):
    with tarfile.open(path, "w") as t:
        for name, data in entries.items():
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), MTIME, 0o644
            t.addfile(info, io.BytesIO(data))


def write_7z(path, entries):
    """Folders of about 200 KB: many files each, and solid blocks that run
    across the batches a thread takes."""
    write_blocks(path, [make_7z.Entry(name, data)
                        for name, data in entries.items()], 200_000)


class ManyEntries:
    """The runs for one kind of archive, written by write."""
    kind = None
    write = None

    def test_the_same_on_one_thread_and_on_every_thread(self):
        archive = self.path("many." + self.kind)
        entries = many_entries()
        type(self).write(archive, entries)
        for command in ("x", "t"):
            with self.subTest(command=command):
                report, files = self.alike_on_every_thread_count(archive,
                                                                 command)
                self.assertIn("20000", report)
                if command == "x":
                    self.assertEqual({name: data for name, (kind, data, _)
                                      in files.items() if kind == "file"},
                                     entries)

    def alike_on_every_thread_count(self, archive, command):
        outcomes = []
        for threads in THREADS:
            out = self.path(command + "".join(threads))
            os.makedirs(out)
            run = self.qh(command, archive, "-o" + out, *threads)
            self.assertEqual(run.result, SUCCESS, run.text[-600:])
            files = snapshot(out) if command == "x" else {}
            outcomes.append((run.text.replace(out, "OUT"), files))
        for outcome in outcomes[1:]:
            self.assertEqual(outcome[0], outcomes[0][0])
            self.assertEqual(outcome[1], outcomes[0][1])
        return outcomes[0]





def tiny_zip(path, count):
    """Names of 16 bytes, one short line each."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            info = zipfile.ZipInfo("d%03d/e%06d.txt" % (i // 1000, i),
                                   (2020, 9, 13, 12, 26, 40))
            info.external_attr = 0o644 << 16
            z.writestr(info, b"line %d\n" % i)


def tiny_7z(path, count):
    """The same files, each in a folder of its own (as -ms=off stores
    them)."""
    entries = [make_7z.Entry("d%03d/e%06d.txt" % (i // 1000, i),
                             b"line %d\n" % i)
               for i in range(count)]
    make_7z.write(path, entries, lambda data: make_7z.chain_folder(
        ["copy"], data), solid=False)


class Memory(ArchiverTest):
    def peak_bytes(self, *args):
        """The command's result and the peak of its resident memory, as
        time(1) sees it (a child of this process would count the memory
        it had before it became qh)."""
        peak = self.path("peak")
        run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak, QH,
                              *args], stdout=subprocess.DEVNULL)
        with open(peak) as f:
            return run.returncode, int(f.read().split()[-1]) * 1024

    @unittest.skipIf(SANITIZED, MEMORY_BOUNDS)
    def test_many_entries_take_their_names_and_a_small_table(self):
        bound = FIXED_BYTES + MANY * (BYTES_PER_ENTRY + 16)
        for name, write in (("many.zip", tiny_zip), ("many.7z", tiny_7z)):
            archive = self.path(name)
            write(archive, MANY)
            for command in ("l", "t"):
                with self.subTest(archive=name, command=command):
                    result, peak = self.peak_bytes(command, archive)
                    self.assertEqual(result, SUCCESS)
                    self.assertLess(peak, bound)


class Zip(ManyEntries, ArchiverTest):
    kind, write = "zip", write_zip


class SevenZip(ManyEntries, ArchiverTest):
    kind, write = "7z", write_7z


class Tar(ManyEntries, ArchiverTest):
    kind, write = "tar", write_tar


if __name__ == "__main__":
    unittest.main()
