"""A single compressed file is an archive of one entry, named after the
file without its suffix, or as its gzip header names it."""

import os
import shutil
import subprocess
import unittest

from archiver_run import QH, ArchiverTest, DAMAGED, SUCCESS

DATA = b"".join(b"line %d\n" % i for i in range(50_000))

# (suffix, command writing the compressed form of stdin to stdout)
COMPRESSORS = [
    (".gz", ["gzip", "-n", "-c"]),
    (".bz2", ["bzip2", "-c"]),
    (".xz", ["xz", "-c"]),
    (".lzma", ["xz", "--format=lzma", "-c"]),
    (".zst", ["zstd", "-q", "-c"]),
    (".lz4", ["lz4", "-q", "-c"]),
]


class SingleFileTest(ArchiverTest):
    def compressed(self, name, command, data=DATA):
        path = self.path(name)
        with open(path, "wb") as f:
            subprocess.run(command, input=data, stdout=f, check=True)
        return path

    def test_each_compression_is_one_entry(self):
        for suffix, command in COMPRESSORS:
            with self.subTest(suffix=suffix):
                archive = self.compressed("notes.txt" + suffix, command)
                run = self.qh("l", archive)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(run.listed_names(), ["notes.txt"])
                run = self.qh("t", archive)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("OK      notes.txt", run.text)
                out = self.path("out" + suffix)
                run = self.qh("x", archive, "-o" + out)
                self.assertEqual(run.result, SUCCESS, run.text)
                with open(os.path.join(out, "notes.txt"), "rb") as f:
                    self.assertEqual(f.read(), DATA)

    def test_the_gzip_header_names_the_entry(self):
        source = self.path("original name.txt")
        with open(source, "wb") as f:
            f.write(DATA)
        subprocess.run(["gzip", "-N", source], check=True)
        archive = self.path("renamed.gz")
        shutil.move(source + ".gz", archive)
        self.assertEqual(self.qh("l", archive).listed_names(),
                         ["original name.txt"])
        run = self.qh("e", archive, "-o" + self.path("out"))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(os.listdir(self.path("out")), ["original name.txt"])

    def test_damaged_compressed_file_writes_nothing(self):
        for suffix, command in COMPRESSORS:
            with self.subTest(suffix=suffix):
                archive = self.compressed("d.txt" + suffix, command)
                self.flip_byte(archive, os.path.getsize(archive) // 2)
                out = self.path("out" + suffix)
                run = self.qh("x", archive, "-o" + out)
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertFalse(os.path.exists(os.path.join(out, "d.txt")))

    def test_gzip_and_xz_files_are_read_once(self):
        """t and x decode a single .gz or .xz once: the reading checks
        what the first blocks did not show."""
        data = os.urandom(12 << 20)
        for suffix, command in [(".gz", ["gzip", "-1", "-c"]),
                                (".xz", ["xz", "-0", "-T2", "-c"])]:
            archive = self.compressed("once.bin" + suffix, command, data)
            for args in (["t"], ["x", "-o" + self.path("out" + suffix)]):
                with self.subTest(suffix=suffix, command=args[0]):
                    trace = self.path("trace")
                    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-P",
                                    archive, "-e", "trace=read,pread64",
                                    QH, args[0], archive, *args[1:]],
                                   check=True, capture_output=True)
                    with open(trace) as f:
                        read = sum(int(line.rsplit("= ", 1)[1].split()[0])
                                   for line in f if "= " in line)
                    self.assertLess(read, 1.25 * os.path.getsize(archive))
            with open(os.path.join(self.path("out" + suffix), "once.bin"),
                      "rb") as f:
                self.assertEqual(f.read(), data)

    def test_a_plain_file_is_still_no_archive(self):
        with open(self.path("plain.txt"), "wb") as f:
            f.write(DATA)
        self.assertEqual(self.qh("l", self.path("plain.txt")).result, 4)


if __name__ == "__main__":
    unittest.main()
