"""The outermost gzip or xz of an archive, decoded by the library itself
(gzip through its gzip reader, xz with liblzma's threads): several
members or streams, xz files of many blocks as `xz -T0` writes them,
padding, and damage that t and x must find. The archives are made with
Python's tarfile and gzip modules and the xz command."""

import gzip
import io
import os
import subprocess
import tarfile
import unittest

from archiver_run import ArchiverTest, DAMAGED, SUCCESS

FILES = {"a.txt": b"alpha\n" * 30000, "sub/b.bin": os.urandom(200000),
         "sub/c.txt": b"".join(b"%d\n" % i for i in range(40000))}


def tar_bytes():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, data in FILES.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_600_000_000
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def xz(data, *options):
    return subprocess.run(["xz", "-c", *options], input=data,
                          capture_output=True, check=True).stdout


def flip(data, offset):
    damaged = bytearray(data)
    damaged[offset] ^= 0x10
    return bytes(damaged)


def gz(data):
    return gzip.compress(data, mtime=0)


TAR = tar_bytes()
HALF = len(TAR) // 2
MANY_BLOCKS = xz(TAR, "-T4", "--block-size=32KiB")
# (name, file bytes, the type l shows when whole, result of t and x)
CASES = [
    ("gzip", gz(TAR), "tar, gzip", SUCCESS),
    ("gzip, two members", gz(TAR[:HALF]) + gz(TAR[HALF:]), "tar, gzip",
     SUCCESS),
    ("gzip, padded with zeros", gz(TAR) + bytes(10240), "tar, gzip", SUCCESS),
    ("gzip, bad CRC", flip(gz(TAR), -6), "tar, gzip", DAMAGED),
    ("gzip, second member's length", flip(gz(TAR[:HALF]) + gz(TAR[HALF:]),
                                          -2), "tar, gzip", DAMAGED),
    ("gzip, cut in the trailer", gz(TAR)[:-4], "tar, gzip", DAMAGED),
    ("xz, many blocks", MANY_BLOCKS, "tar, xz", SUCCESS),
    ("xz, two streams", xz(TAR[:HALF]) + xz(TAR[HALF:]), "tar, xz", SUCCESS),
    ("xz, a damaged block", flip(MANY_BLOCKS, len(MANY_BLOCKS) // 2),
     "tar, xz", DAMAGED),
    ("xz, cut", MANY_BLOCKS[:-30], "tar, xz", DAMAGED),
]


class OuterLayerTest(ArchiverTest):
    def test_layers_decode_exactly_and_fail_where_damaged(self):
        for name, data, type_name, expected in CASES:
            with self.subTest(case=name):
                archive = self.write_file("case.tar.bin", data)
                if expected == SUCCESS:
                    listing = self.qh("l", archive)
                    self.assertIn("Type: " + type_name, listing.text)
                for threads in ("-mmt=1", "-mmt=on"):
                    test = self.qh("t", archive, threads)
                    self.assertEqual(test.result, expected, test.text)
                out = self.path("out")
                extract = self.qh("x", archive, "-o" + out, "-y")
                self.assertEqual(extract.result, expected, extract.text)
                if expected == SUCCESS:
                    for member, content in FILES.items():
                        with open(os.path.join(out, member), "rb") as f:
                            self.assertEqual(f.read(), content, member)
                elif name.startswith("gzip"):
                    # A gzip layer is checked whole before anything is
                    # placed.
                    self.assertFalse(os.path.exists(out), extract.text)
                subprocess.run(["rm", "-rf", out], check=True)


if __name__ == "__main__":
    unittest.main()
