"""One Deflate entry decoded in parts on several threads (QH_TEST_DEFLATE_PART
sets small parts, so that a few MiB make many of them): entries written
by Info-ZIP's zip and by Python's zipfile at levels 1, 6 and 9, of text,
noise (stored blocks), zeros and a short phrase repeated, read by t and x
exactly as on one thread; damaged entries fail with the result of one
thread."""

import os
import random
import struct
import subprocess
import unittest
import zipfile

from archiver_run import ArchiverTest, DAMAGED, QH, SUCCESS, qh

PARTS = {**os.environ, "QH_TEST_DEFLATE_PART": "32768"}


def mixed(size, seed):
    rand = random.Random(seed)
    words = [bytes(rand.choice(b"abcdefghijklmnopqrstuvwxyz")
                   for _ in range(rand.randint(2, 9))) + b" "
             for _ in range(2000)]
    out = bytearray()
    while len(out) < size:
        stretch = rand.randint(1000, 200_000)
        kind = rand.randrange(10)
        if kind < 4:
            out += b"".join(rand.choice(words) for _ in range(stretch // 6))
        elif kind < 6:
            out += rand.randbytes(stretch)
        elif kind < 8:
            out += bytes(stretch)
        else:
            out += b"abcab" * (stretch // 5)
    return bytes(out[:size])


def data_offset(path):
    with zipfile.ZipFile(path) as archive:
        info = archive.infolist()[0]
    with open(path, "rb") as f:
        f.seek(info.header_offset + 26)
        name, extra = struct.unpack("<HH", f.read(4))
    return info.header_offset + 30 + name + extra, info.compress_size


class DeflatePartsTest(ArchiverTest):
    DATA = mixed(3 << 20, 1)

    def archives(self):
        source = self.write_file("data.bin", self.DATA)
        for level in (1, 6, 9):
            info_zip = self.path("info-zip-%d.zip" % level)
            subprocess.run(["zip", "-q", "-%d" % level, info_zip, "data.bin"],
                           cwd=self.dir, check=True)
            yield info_zip
            python = self.path("python-%d.zip" % level)
            with zipfile.ZipFile(python, "w", zipfile.ZIP_DEFLATED,
                                 compresslevel=level) as archive:
                archive.write(source, "data.bin")
            yield python

    def test_entries_of_both_writers_read_exactly_in_parts(self):
        for path in self.archives():
            name = os.path.basename(path)
            with self.subTest(name):
                run = qh("t", path, cwd=self.dir, env=PARTS)
                self.assertEqual(run.result, SUCCESS, run.text)
                out = self.path("out-" + name)
                run = qh("x", path, "-o" + out, cwd=self.dir, env=PARTS)
                self.assertEqual(run.result, SUCCESS, run.text)
                with open(os.path.join(out, "data.bin"), "rb") as f:
                    self.assertTrue(f.read() == self.DATA)

    def test_damage_gives_the_result_of_one_thread(self):
        path = self.path("python-6.zip")
        list(self.archives())
        start, size = data_offset(path)
        with open(path, "rb") as f:
            original = f.read()
        damages = [("flip at %d" % at, lambda d, at=at: d[:at] +
                    bytes([d[at] ^ 0x10]) + d[at + 1:])
                   for at in (start + 5, start + size // 3,
                              start + size // 2 + 7, start + size - 20)]
        # The stream's end zeroed: it runs out before its last block.
        damages.append(("cut", lambda d: d[:start + size - 4096] +
                        bytes(4096) + d[start + size:]))
        for name, damage in damages:
            with self.subTest(name):
                with open(path, "wb") as f:
                    f.write(damage(original))
                one = qh("t", "-mmt=1", path, cwd=self.dir, env=PARTS)
                parts = qh("t", path, cwd=self.dir, env=PARTS)
                self.assertEqual(parts.result, one.result, parts.text)
                self.assertEqual(one.result, DAMAGED, one.text)


if __name__ == "__main__":
    unittest.main()
