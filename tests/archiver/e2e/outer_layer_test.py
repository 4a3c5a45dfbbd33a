"""The outermost gzip, xz, bzip2, zstd or lz4 of an archive, decoded by
the library itself (gzip through its gzip reader, xz with liblzma's
threads) in one pass whose checks come as it is read: several members,
streams or frames, xz files of many blocks as `xz -T0` writes them,
padding, and damage late in the stream, where x has written files already
and must leave none of them. The archives are made with Python's tarfile,
gzip, bz2 and zlib modules and the xz, zstd and lz4 commands."""

import bz2
import gzip
import io
import os
import random
import resource
import signal
import struct
import subprocess
import tarfile
import time
import unittest
import zlib

from archiver_run import ArchiverTest, DAMAGED, QH, Run, SUCCESS

# Past the few MiB that the layer decodes ahead of the reading, so that
# x has placed its first files when the damage comes.
FILES = {"a.txt": b"alpha\n" * 30000, "sub/big.bin": os.urandom(7 << 20),
         "sub/b.bin": os.urandom(200000),
         "sub/c.txt": b"".join(b"%d\n" % i for i in range(40000))}


# A hard link and a symbolic link: name, type, target, and the file they
# follow.
LINKS = [("hard.txt", tarfile.LNKTYPE, "a.txt", "a.txt"),
         ("sub/link", tarfile.SYMTYPE, "b.bin", "sub/b.bin")]


def tar_bytes(files, links=()):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_600_000_000
            t.addfile(info, io.BytesIO(data))
            for link, kind, target, after in links:
                if after == name:
                    info = tarfile.TarInfo(link)
                    info.type, info.linkname = kind, target
                    t.addfile(info)
    return out.getvalue()


def compressed(command, data):
    return subprocess.run(command, input=data, capture_output=True,
                          check=True).stdout


def xz(data, *options):
    return compressed(["xz", "-c", *options], data)


def zstd(data):
    """With its frame checksum (the command's default)."""
    return compressed(["zstd", "-q", "-c"], data)


def lz4(data):
    """With its content checksum (the command's default)."""
    return compressed(["lz4", "-q", "-c"], data)


def flip(data, offset):
    damaged = bytearray(data)
    damaged[offset] ^= 0x10
    return bytes(damaged)


def gz(data):
    return gzip.compress(data, mtime=0)


def varint(data, at):
    """An xz multibyte integer at data[at:]: its value and its end."""
    value, shift = 0, 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if not byte & 0x80:
            return value, at


def xz_index(data):
    """Where the index of a one-stream xz file starts, from its footer."""
    backward = (struct.unpack("<I", data[-8:-4])[0] + 1) * 4
    return len(data) - 12 - backward


def xz_wrong_check(data):
    """A one-block xz file whose block's CRC-64 (right before the index)
    does not match its data."""
    return flip(data, xz_index(data) - 1)


def xz_wrong_size(data):
    """A one-block xz file whose index claims one byte more than the block
    holds, the index's own CRC-32 made right again."""
    index = xz_index(data)
    records, at = varint(data, index + 1)
    assert records == 1
    _, at = varint(data, at)  # the unpadded size
    size, end = varint(data, at)
    assert data[at] & 0x7F != 0x7F
    damaged = bytearray(data)
    damaged[at] += 1
    assert varint(damaged, at) == (size + 1, end)
    crc_at = len(data) - 12 - 4
    damaged[crc_at:crc_at + 4] = struct.pack(
        "<I", zlib.crc32(bytes(damaged[index:crc_at])))
    return bytes(damaged)


TAR = tar_bytes(FILES, LINKS)
HALF = len(TAR) // 2
GZ = gz(TAR)
ONE_BLOCK = xz(TAR, "-T1")
BZ2 = bz2.compress(TAR)
BZ2_HALVES = bz2.compress(TAR[:HALF]) + bz2.compress(TAR[HALF:])
ZSTD = zstd(TAR)
LZ4 = lz4(TAR)
MANY_BLOCKS = xz(TAR, "-T4", "--block-size=256KiB")
# (name, file bytes, the type l shows when whole, result of t and x)
CASES = [
    ("gzip", GZ, "tar, gzip", SUCCESS),
    ("gzip, two members", gz(TAR[:HALF]) + gz(TAR[HALF:]), "tar, gzip",
     SUCCESS),
    ("gzip, padded with zeros", GZ + bytes(10240), "tar, gzip", SUCCESS),
    ("gzip, a byte flipped late", flip(GZ, len(GZ) - 3000), "tar, gzip",
     DAMAGED),
    ("gzip, bad CRC", flip(GZ, -6), "tar, gzip", DAMAGED),
    ("gzip, wrong length", flip(GZ, -3), "tar, gzip", DAMAGED),
    ("gzip, second member's length", flip(gz(TAR[:HALF]) + gz(TAR[HALF:]),
                                          -2), "tar, gzip", DAMAGED),
    ("gzip, cut in the trailer", GZ[:-4], "tar, gzip", DAMAGED),
    ("gzip, cut late in the data", GZ[:len(GZ) - 3000], "tar, gzip",
     DAMAGED),
    ("xz, one block", ONE_BLOCK, "tar, xz", SUCCESS),
    ("xz, many blocks", MANY_BLOCKS, "tar, xz", SUCCESS),
    ("xz, two streams", xz(TAR[:HALF]) + xz(TAR[HALF:]), "tar, xz", SUCCESS),
    ("xz, a byte flipped late", flip(MANY_BLOCKS, len(MANY_BLOCKS) - 3000),
     "tar, xz", DAMAGED),
    ("xz, wrong check", xz_wrong_check(ONE_BLOCK), "tar, xz", DAMAGED),
    ("xz, wrong size", xz_wrong_size(ONE_BLOCK), "tar, xz", DAMAGED),
    ("xz, cut late", MANY_BLOCKS[:len(MANY_BLOCKS) - 3000], "tar, xz",
     DAMAGED),
    ("xz, cut in the footer", MANY_BLOCKS[:-30], "tar, xz", DAMAGED),
    ("bzip2, two streams", BZ2_HALVES, "tar, bzip2", SUCCESS),
    ("bzip2, a byte flipped late", flip(BZ2, len(BZ2) - 3000), "tar, bzip2",
     DAMAGED),
    ("bzip2, the stream's CRC", flip(BZ2, -2), "tar, bzip2", DAMAGED),
    ("bzip2, cut", BZ2[:-3000], "tar, bzip2", DAMAGED),
    ("zstd, two frames", zstd(TAR[:HALF]) + zstd(TAR[HALF:]), "tar, zstd",
     SUCCESS),
    ("zstd, a byte flipped late", flip(ZSTD, len(ZSTD) - 3000), "tar, zstd",
     DAMAGED),
    ("zstd, its checksum", flip(ZSTD, -1), "tar, zstd", DAMAGED),
    ("zstd, cut", ZSTD[:-3000], "tar, zstd", DAMAGED),
    ("lz4, padded with zeros", LZ4 + bytes(512), "tar, lz4", SUCCESS),
    ("lz4, two frames", lz4(TAR[:HALF]) + lz4(TAR[HALF:]), "tar, lz4",
     SUCCESS),
    ("lz4, a byte flipped late", flip(LZ4, len(LZ4) - 3000), "tar, lz4",
     DAMAGED),
    ("lz4, its checksum", flip(LZ4, -1), "tar, lz4", DAMAGED),
    ("lz4, cut", LZ4[:-3000], "tar, lz4", DAMAGED),
]
THREADS = ("-mmt=1", "-mmt=4")
# Many small files and a large one, in one gzip member.
MANY = {"d%02d/f%04d.txt" % (i % 50, i): b"%d\n" % i * (i % 300)
        for i in range(3000)}
MANY["last.bin"] = os.urandom(6 << 20)
MANY_GZ = gz(tar_bytes(MANY))


class OuterLayerTest(ArchiverTest):
    def assert_extracted(self, out, files, run, flat=False):
        for member, content in files.items():
            name = os.path.basename(member) if flat else member
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), content, run.text)

    def assert_links(self, out, flat):
        self.assertTrue(os.path.samefile(os.path.join(out, "a.txt"),
                                         os.path.join(out, "hard.txt")))
        link = os.path.join(out, "link" if flat else "sub/link")
        self.assertEqual(os.readlink(link), "b.bin")

    def test_layers_decode_exactly_and_damage_places_nothing(self):
        for case, (name, data, type_name, expected) in enumerate(CASES):
            archive = self.write_file("case.tar.bin", data)
            for threads in THREADS:
                with self.subTest(case=name, threads=threads):
                    if expected == SUCCESS:
                        listing = self.qh("l", archive)
                        self.assertIn("Type: " + type_name, listing.text)
                    test = self.qh("t", archive, threads)
                    self.assertEqual(test.result, expected, test.text)
                    for command in ("x", "e"):
                        out = self.path("out%d%s%s" % (case, threads, command))
                        run = self.qh(command, archive, "-o" + out, threads)
                        self.assertEqual(run.result, expected, run.text)
                        if expected != SUCCESS:
                            self.assertFalse(os.path.exists(out), run.text)
                        else:
                            flat = command == "e"
                            self.assert_extracted(out, FILES, run, flat)
                            self.assert_links(out, flat)
                        subprocess.run(["rm", "-rf", out], check=True)

    def test_a_taken_name_is_replaced_only_from_a_whole_archive(self):
        """A name at the top that is there already would be changed at
        once: the layer is checked whole first."""
        for data, expected in [(flip(GZ, len(GZ) - 3000), DAMAGED),
                               (GZ, SUCCESS)]:
            archive = self.write_file("taken.tar.gz", data)
            out = self.path("out%d" % expected)
            self.write_file(os.path.join(out, "sub", "c.txt"),
                            b"there before\n")
            run = self.qh("x", archive, "-o" + out, "-y")
            self.assertEqual(run.result, expected, run.text)
            if expected == SUCCESS:
                self.assert_extracted(out, FILES, run)
            else:
                self.assertEqual(sorted(os.listdir(out)), ["sub"], run.text)
                self.assertEqual(os.listdir(os.path.join(out, "sub")),
                                 ["c.txt"])
                with open(os.path.join(out, "sub", "c.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"there before\n")

    def test_a_killed_run_leaves_its_stage_to_the_next(self):
        """A kill leaves the stage, of whole files; the next run into the
        same folder removes it, whatever else it finds there."""
        archive = self.write_file("killed.tar.gz", MANY_GZ)
        rng = random.Random(21)
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                out = self.path("killed%d" % attempt)
                os.makedirs(out)
                process = subprocess.Popen([QH, "x", archive, "-o" + out],
                                           stdout=subprocess.DEVNULL)
                time.sleep(rng.uniform(0.005, 0.05))
                process.send_signal(signal.SIGKILL)
                process.wait()
                run = self.qh("x", archive, "-o" + out, "-y")
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assert_extracted(out, MANY, run)
                self.assertEqual(
                    [name for name in os.listdir(out)
                     if name.startswith(".qh-")], [])

    def test_many_files_within_few_descriptors(self):
        """Files that wait for the check hold no descriptor each."""
        def limited():
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))

        for data, expected in [(MANY_GZ, SUCCESS),
                               (flip(MANY_GZ, -6), DAMAGED)]:
            for threads in THREADS:
                with self.subTest(expected=expected, threads=threads):
                    archive = self.write_file("many.tar.gz", data)
                    out = self.path("out%d%s" % (expected, threads))
                    run = Run(subprocess.run(
                        [QH, "x", archive, "-o" + out, threads],
                        capture_output=True, preexec_fn=limited))
                    self.assertEqual(run.result, expected, run.text)
                    if expected == SUCCESS:
                        self.assert_extracted(out, MANY, run)
                    else:
                        self.assertFalse(os.path.exists(out), run.text)
                    subprocess.run(["rm", "-rf", out], check=True)


if __name__ == "__main__":
    unittest.main()
