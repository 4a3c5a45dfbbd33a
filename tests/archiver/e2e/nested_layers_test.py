"""Compressed layers inside other layers: a gzip member's CRC and length
and an lz4 frame's checksum are checked at every depth, by t and by x.
The archives are made with Python's tarfile, gzip, bz2, lzma and binascii
modules, bsdtar (lz4) and the zstd command."""

import binascii
import bz2
import gzip
import io
import lzma
import os
import subprocess
import tarfile
import tempfile
import unittest

from archiver_run import ArchiverTest, DAMAGED, SUCCESS


def tar_bytes():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, data in [("a.txt", b"alpha\n" * 2000),
                           ("b.bin", os.urandom(30000))]:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_600_000_000
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def flip(data, offset):
    damaged = bytearray(data)
    damaged[offset] ^= 0x01
    return bytes(damaged)


def lz4(tar):
    """The same tar rewritten by bsdtar inside an lz4 frame with its
    content checksum."""
    with tempfile.TemporaryDirectory() as folder:
        with tarfile.open(fileobj=io.BytesIO(tar)) as t:
            t.extractall(folder)
        # Into a file, not a pipe, so that the frame ends the file with no
        # block padding behind it.
        path = os.path.join(folder, "tar.lz4")
        subprocess.run(["bsdtar", "-cf", path, "--lz4", "-C", folder,
                        "a.txt", "b.bin"], check=True)
        with open(path, "rb") as f:
            return f.read()


def uuencode(data):
    lines = [b"begin 644 data\n"]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]))
    return b"".join(lines + [b"`\nend\n"])


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data,
                          capture_output=True, check=True).stdout


# The innermost layer around the tar, whole or damaged where no decoder
# notices: the trailer's CRC-32 or length, the lz4 frame's checksum.
INNER = {
    "gzip": lambda tar: gzip.compress(tar, mtime=0),
    "gzip, bad CRC": lambda tar: flip(gzip.compress(tar, mtime=0), -6),
    "gzip, bad length": lambda tar: flip(gzip.compress(tar, mtime=0), -3),
    "lz4": lz4,
    "lz4, bad checksum": lambda tar: flip(lz4(tar), -1),
    # bsdtar writing into a pipe pads its last block with zeros.
    "lz4, padded": lambda tar: lz4(tar) + bytes(10240 - len(lz4(tar)) % 10240),
}

# The layers wrapped around it, innermost first.
WRAPPERS = {
    "xz": [lzma.compress],
    "bzip2": [bz2.compress],
    "zstd": [zstd],
    "gzip": [lambda data: gzip.compress(data, mtime=0)],
    "uuencoding": [uuencode],
    "gzip in xz": [lambda data: gzip.compress(data, mtime=0), lzma.compress],
    "xz in gzip in uuencoding": [lzma.compress,
                                 lambda data: gzip.compress(data, mtime=0),
                                 uuencode],
}


class NestedLayersTest(ArchiverTest):
    def test_every_layer_is_checked(self):
        tar = tar_bytes()
        for inner, make_inner in INNER.items():
            for outer, layers in WRAPPERS.items():
                data = make_inner(tar)
                for wrap in layers:
                    data = wrap(data)
                expected = DAMAGED if "bad" in inner else SUCCESS
                with self.subTest(inner=inner, outer=outer):
                    archive = self.write_file("case.bin", data)
                    out = self.path("out")
                    test = self.qh("t", archive)
                    self.assertEqual(test.result, expected, test.text)
                    extract = self.qh("x", archive, "-o" + out, "-y")
                    self.assertEqual(extract.result, expected, extract.text)
                    self.assertEqual(os.path.exists(out), expected == SUCCESS,
                                     extract.text)
                    if expected == SUCCESS:
                        self.assertEqual(sorted(os.listdir(out)),
                                         ["a.txt", "b.bin"])
                    subprocess.run(["rm", "-rf", out], check=True)


if __name__ == "__main__":
    unittest.main()
