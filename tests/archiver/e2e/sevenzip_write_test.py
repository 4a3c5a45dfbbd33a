"""The native type's writer: bsdtar reads back what it writes with every
coder, filter, solid layout and header form; solid blocks as -ms says; the
same bytes on any number of threads in bounded memory; updates that copy
the folders they keep; AES-256 checked with independent code."""

import hashlib
import lzma
import os
import random
import shutil
import sys
import subprocess
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from archiver_run import (ArchiverTest, MEMORY_BOUNDS, QH, SANITIZED, SUCCESS,
                          USAGE, UNSUPPORTED, PASSWORD, UNSAFE, make_tree)

# The reader's probe program (SEVENZIP_PROBE) and its parser.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import sevenzip_run  # noqa: E402

RNG = random.Random(11)
TEXT = b"".join(b"line %d of a text to compress\n" % i for i in range(30_000))
TREE = {
    "docs/a.txt": TEXT[:300_000],
    "docs/b.txt": TEXT[:5000],
    "docs/c.md": TEXT[:70_000],
    "docs/\u65e5\u672c.txt": "UTF-8 \u540d\u524d\n".encode(),
    "bin/tool.exe": RNG.randbytes(20_000) + TEXT[:40_000],
    "bin/lib.dll": TEXT[:30_000],
    "data/random.bin": RNG.randbytes(200_000),
    "data/big.log": TEXT,
    "empty.txt": b"",
    "empty folder/": None,
}


def number(data, at):
    """A number in the header's variable-length form, and where it ends."""
    first, at = data[at], at + 1
    extra = 0
    while extra < 8 and first & (0x80 >> extra):
        extra += 1
    value = int.from_bytes(data[at:at + extra], "little")
    if extra < 8:
        value |= (first & (0xFF >> (extra + 1))) << (8 * extra)
    return value, at + extra


def header_of(archive):
    with open(archive, "rb") as f:
        data = f.read()
    offset = int.from_bytes(data[12:20], "little")
    size = int.from_bytes(data[20:28], "little")
    return data, data[32 + offset:32 + offset + size]


def packed_streams(archive):
    """The number of packed streams of a plain header (-mhc=off)."""
    _, header = header_of(archive)
    assert header[:3] == b"\x01\x04\x06", header[:8]
    _, at = number(header, 3)
    return number(header, at)[0]



def aes_ivs(header):
    """The IV of each AES coder record in a plain header: its flags (4 id
    bytes, properties), id, property size, then the sizes byte pair, the
    salt and the IV."""
    ivs, at = [], header.find(b"\x24\x06\xf1\x07\x01")
    while at >= 0:
        size, props_at = number(header, at + 5)
        props = header[props_at:props_at + size]
        salt = (props[0] >> 7) + (props[1] >> 4)
        iv = ((props[0] >> 6) & 1) + (props[1] & 0x0F)
        ivs.append(props[2 + salt:2 + salt + iv])
        at = header.find(b"\x24\x06\xf1\x07\x01", props_at + size)
    return ivs


def lzma2_chunks(archive):
    """The control bytes of the LZMA2 chunks of the first packed stream,
    walked by their headers up to the end marker."""
    with open(archive, "rb") as f:
        data = f.read()
    at, controls = 32, []
    while data[at] != 0:
        control = data[at]
        controls.append(control)
        if control < 0x80:
            at += 3 + (data[at + 1] << 8 | data[at + 2]) + 1
        else:
            at += (6 if control >= 0xC0 else 5) + \
                (data[at + 3] << 8 | data[at + 4]) + 1
    return controls


def lzma2_dictionary(header):
    """The dictionary an LZMA2 coder record of a plain header gives."""
    prop = header[header.find(b"\x21\x21\x01") + 3]
    return (2 | prop & 1) << (prop // 2 + 11)


def shared(ivs):
    return sorted({iv.hex() for iv in ivs if ivs.count(iv) > 1})

class SevenZipWriteTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        make_tree(os.path.join(self.work, "tree"), TREE)
        os.symlink("docs/a.txt", os.path.join(self.work, "tree", "link"))
        os.chmod(os.path.join(self.work, "tree", "bin", "tool.exe"), 0o755)

    def write(self, name, *switches, command="a", names=("tree",)):
        archive = os.path.join(self.work, name)
        run = self.qh(command, "-t7z", archive, *names, *switches,
                      cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        return archive

    def assert_bsdtar_reads_it_all(self, archive):
        out = self.path("out-" + os.path.basename(archive))
        os.makedirs(out)
        subprocess.run(["bsdtar", "-xpf", archive, "-C", out], check=True,
                       capture_output=True)
        for name, data in TREE.items():
            path = os.path.join(out, "tree", name)
            if data is None:
                self.assertTrue(os.path.isdir(path), name)
                continue
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
            self.assertEqual(int(os.stat(path).st_mtime), 1_600_000_000, name)
        self.assertEqual(os.readlink(os.path.join(out, "tree", "link")),
                         "docs/a.txt")
        self.assertEqual(
            os.stat(os.path.join(out, "tree", "bin", "tool.exe")).st_mode & 0o777,
            0o755)

    def test_bsdtar_reads_every_coder_filter_and_layout(self):
        cases = [(), ("-ms=off",), ("-m0=LZMA",), ("-m0=LZMA2:d=64k:fb=64",),
                 ("-m0=LZMA:mf=hc4:lc=0:lp=2:pb=0:a=0",), ("-m0=Deflate",),
                 ("-m0=BZip2", "-mx=9"), ("-m0=Copy",), ("-mx=0",),
                 ("-mx=1",), ("-mx=9", "-mmt=2"), ("-mhc=off",),
                 ("-m0=BCJ", "-m1=LZMA:d=24", "-mb0:1"),
                 ("-m0=PPC", "-m1=LZMA2"),
                 ("-m0=ARMT", "-m1=LZMA2"), ("-m0=SPARC", "-m1=LZMA2"),
                 ("-mf=off",), ("-ms=e",), ("-ms=2f",), ("-ms=e3f100k",),
                 ("-m0=PPMd",)]
        for i, switches in enumerate(cases):
            with self.subTest(switches=switches):
                self.assert_bsdtar_reads_it_all(self.write("c%d.7z" % i,
                                                           *switches))

    def test_filters_bsdtar_lacks_read_back_with_the_reader(self):
        for switches in (("-m0=ARM", "-m1=LZMA"), ("-m0=ARM64", "-m1=LZMA2"),
                         ("-m0=IA64", "-m1=LZMA2")):
            with self.subTest(switches=switches):
                archive = self.write("filter.7z", *switches)
                _, contents = self.read_back(archive)
                for data in TREE.values():
                    if data:
                        self.assertIn(data, contents)
                os.remove(archive)

    def test_solid_blocks_follow_the_limits(self):
        files = 9  # streams: every file with data, the link among them
        cases = [("-ms=on", 1), ("-ms=off", files), ("-ms=e", 7),
                 ("-ms=2f", 5), ("-ms=1000k", 3), ("-mf=on", 2)]
        for switch, folders in cases:
            with self.subTest(switch=switch):
                archive = self.write("s%s.7z" % switch[4:], switch, "-mhc=off",
                                     "-mf=off" if switch != "-mf=on" else "-mf=on")
                self.assertEqual(packed_streams(archive), folders)

    def test_alike_files_sit_together_in_a_solid_block(self):
        archive = self.write("order.7z", "-mhc=off", "-mf=off")
        listing = subprocess.run(["bsdtar", "-tf", archive], check=True,
                                 capture_output=True).stdout.decode().split()
        files = [n for n in listing if n in {"tree/" + k for k in TREE}
                 and TREE[n[5:]]]
        extensions = [os.path.splitext(n)[1] for n in files]
        self.assertEqual(extensions, sorted(extensions))

    def test_the_same_bytes_whatever_the_number_of_threads(self):
        # A 64 KiB dictionary cuts the tree's 2.5 MiB into three LZMA2 pieces
        # of at most 1 MiB; without solid blocks, each file is a job of its
        # own.
        with open(os.path.join(self.work, "tree", "data", "more.log"),
                  "wb") as f:
            f.write(TEXT.replace(b"line", b"LINE"))
        for switches in (("-m0=LZMA2:d=64k",),
                         ("-mx=1", "-m0=LZMA2:d=64k"),
                         ("-ms=off", "-m0=LZMA:d=64k"),
                         ("-mf=on", "-ms=3f", "-m0=LZMA2:d=64k")):
            with self.subTest(switches=switches):
                one = self.write("one.7z", "-mmt=1", *switches)
                with open(one, "rb") as f:
                    expected = f.read()
                for threads in ("-mmt=3", "-mmt=8", "-mmt=on"):
                    many = self.write("many.7z", threads, *switches)
                    with open(many, "rb") as f:
                        self.assertEqual(f.read(), expected, threads)
                    os.remove(many)
                os.remove(one)

    def test_lzma2_pieces_follow_the_data_not_the_threads(self):
        # Data that repeats nothing is cut into 32 pieces (none under 1 MiB
        # nor over twice the dictionary); data whose repeats the cuts would
        # sever, into fewer. Each piece starts from a dictionary reset with
        # a dictionary fitted to it, as the header says.
        shutil.rmtree(os.path.join(self.work, "tree"))
        block = random.Random(5).randbytes(3 << 20)
        cases = ((random.Random(3).randbytes(6 << 20), "64m", 6, 1 << 20),
                 (random.Random(4).randbytes(40 << 20), "2m", 32, 2 << 20),
                 (block[:3 << 20], "1m", 3, 1 << 20),
                 (block + block, "64m", 1, 8 << 20),  # 6 MiB, fitted
                 # Beyond the reach of one stream too: cut as if fresh.
                 (block + block, "1m", 6, 1 << 20))
        for data, d, pieces, dictionary in cases:
            with self.subTest(size=len(data), d=d):
                make_tree(os.path.join(self.work, "tree"), {"big.log": data})
                switches = ("-mx=1", "-mhc=off", "-m0=LZMA2:d=" + d)
                one = self.write("one.7z", "-mmt=1", *switches)
                many = self.write("many.7z", "-mmt=8", *switches)
                with open(one, "rb") as a, open(many, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                resets = [c for c in lzma2_chunks(one) if c == 1 or c >= 0xE0]
                self.assertEqual(len(resets), pieces)
                self.assertEqual(lzma2_dictionary(header_of(one)[1]),
                                 dictionary)
                run = self.qh("t", one)
                self.assertEqual(run.result, SUCCESS, run.text)
                for archive in (one, many):
                    os.remove(archive)
                shutil.rmtree(os.path.join(self.work, "tree"))

    def test_match_finders_liblzma_lacks_write_what_bt4_writes(self):
        bt4 = self.write("bt4.7z", "-m0=LZMA:mf=bt4")
        with open(bt4, "rb") as f:
            expected = f.read()
        for finder in ("bt4b", "pat2r", "pat2", "pat2h", "pat3h", "PAT4H"):
            with self.subTest(finder=finder):
                archive = self.write(finder + ".7z", "-m0=LZMA:mf=" + finder)
                with open(archive, "rb") as f:
                    self.assertEqual(f.read(), expected)
        data = subprocess.run(["bsdtar", "-xOf", bt4, "tree/docs/a.txt"],
                              check=True, capture_output=True).stdout
        self.assertEqual(data, TREE["docs/a.txt"])

    @unittest.skipIf(SANITIZED, MEMORY_BOUNDS)
    def test_memory_holds_pieces_not_folders(self):
        # 48 MiB of random data in one folder, which packs to itself: four
        # threads hold a few 1 MiB pieces in and out, about 28 MiB in all.
        with open(os.path.join(self.work, "tree", "huge.bin"), "wb") as f:
            for _ in range(48):
                f.write(os.urandom(1 << 20))
        peak = self.path("peak")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak, QH, "a",
                        "-t7z", "-mmt=4", "-m0=LZMA2:d=64k", "new.7z", "tree"],
                       cwd=self.work, check=True, stdout=subprocess.DEVNULL)
        with open(peak) as f:
            self.assertLess(int(f.read().split()[-1]) << 10, 40 << 20)

    def test_updates_copy_the_folders_they_keep(self):
        archive = self.write("u.7z", "-ms=off")
        with open(archive, "rb") as f:
            before = f.read()
        # Random data packs to itself: its folder is recognisable.
        window = before[before.find(TREE["data/random.bin"][:64]):][:100_000]
        self.assertEqual(len(window), 100_000)
        self.write("u.7z", "-ms=off", command="d", names=("tree/docs/a.txt",))
        with open(archive, "rb") as f:
            after = f.read()
        self.assertIn(window, after)
        self.assertLess(len(after), len(before))
        listing = subprocess.run(["bsdtar", "-tf", archive], check=True,
                                 capture_output=True).stdout.decode()
        self.assertNotIn("tree/docs/a.txt", listing)
        self.assertIn("tree/docs/b.txt", listing)
        out = self.path("out")
        os.makedirs(out)
        subprocess.run(["bsdtar", "-xf", archive, "-C", out], check=True)
        with open(os.path.join(out, "tree", "data", "big.log"), "rb") as f:
            self.assertEqual(f.read(), TEXT)

    def test_a_changed_solid_block_is_compressed_again(self):
        archive = self.write("solid.7z")
        self.write("solid.7z", command="d", names=("tree/docs/a.txt",))
        changed = os.path.join(self.work, "tree", "docs", "b.txt")
        with open(changed, "wb") as f:
            f.write(b"new contents\n")
        self.write("solid.7z", command="u")
        out = self.path("out")
        os.makedirs(out)
        subprocess.run(["bsdtar", "-xf", archive, "-C", out], check=True)
        with open(os.path.join(out, "tree", "docs", "b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"new contents\n")
        with open(os.path.join(out, "tree", "docs", "c.md"), "rb") as f:
            self.assertEqual(f.read(), TREE["docs/c.md"])

    def test_no_two_folders_or_archives_share_an_iv(self):
        ivs = []
        for name in ("one.7z", "two.7z"):
            archive = self.write(name, "-ps3cret", "-ms=off", "-mhc=off")
            ivs += aes_ivs(header_of(archive)[1])
            # The header's own folder, when it is encrypted.
            hidden = self.write("hidden-" + name, "-ps3cret", "-mhe=on",
                                "-mhc=off")
            ivs += aes_ivs(header_of(hidden)[1])
        self.assertEqual(len(ivs), 2 * (9 + 1))
        self.assertTrue(all(len(iv) == 16 for iv in ivs), ivs)
        self.assertEqual(len(set(ivs)), len(ivs), shared(ivs))
        # A folder added by an update beside the folders it copies.
        with open(os.path.join(self.work, "tree", "new.txt"), "wb") as f:
            f.write(b"new\n")
        archive = self.write("one.7z", "-ps3cret", "-ms=off", "-mhc=off",
                             command="u")
        updated = aes_ivs(header_of(archive)[1])
        self.assertEqual(len(updated), 10)
        self.assertEqual(len(set(updated)), 10, shared(updated))

    def test_passwords_encrypt_every_folder(self):
        plain = self.write("plain.7z", "-mx=0")
        secret = self.write("secret.7z", "-mx=0", "-ps3cret", "-ms=off")
        with open(plain, "rb") as f:
            self.assertIn(TEXT[:1000], f.read())
        with open(secret, "rb") as f:
            self.assertNotIn(TEXT[:1000], f.read())
        run = subprocess.run(["bsdtar", "-xOf", secret, "tree/docs/b.txt"],
                             capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"encrypted", run.stderr)
        # Kept folders are copied encrypted; the old header reads with -p.
        self.write("secret.7z", "-ps3cret", "-ms=off", command="d",
                   names=("tree/docs/b.txt",))
        with open(secret, "rb") as f:
            self.assertNotIn(TEXT[:1000], f.read())
        # A solid encrypted block that changes is decrypted, compressed and
        # encrypted again; without the password it cannot be.
        solid = self.write("solid.7z", "-ps3cret")
        run = self.qh("d", solid, "tree/docs/b.txt", cwd=self.work)
        self.assertEqual(run.result, PASSWORD, run.text)
        self.write("solid.7z", "-ps3cret", command="d",
                   names=("tree/docs/b.txt",))
        probe, contents = self.read_back(solid, "s3cret")
        self.assertNotIn("tree/docs/b.txt", [e.name for e in probe.entries])
        files = [e for e in probe.entries if e.kind == "f" and e.folder >= 0]
        self.assertTrue(files)
        self.assertTrue(all(e.encrypted for e in files))
        self.assertIn(TREE["docs/a.txt"], contents)
        self.assertNotIn(TREE["docs/b.txt"], contents)

    def read_back(self, archive, password=None):
        """The reader's listing, and the data of every file it decodes."""
        out = self.path("probe")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        probe = sevenzip_run.run(archive, password, out)
        self.assertEqual(probe.result, SUCCESS, probe.text)
        contents = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                contents[probe.entries[int(name)].name] = f.read()
        return probe, set(contents.values())

    def test_the_reader_reads_back_what_is_encrypted(self):
        archive = self.write("both.7z", "-ps3cret", "-mhe=on")
        probe, contents = self.read_back(archive, "s3cret")
        self.assertIn("tree/docs/c.md", [e.name for e in probe.entries])
        for data in TREE.values():
            if data:
                self.assertIn(data, contents)
        self.assertEqual(sevenzip_run.run(archive, "wrong").result, PASSWORD)

    def test_an_encrypted_header_hides_the_names(self):
        archive = self.write("hidden.7z", "-ps3cret", "-mhe=on", "-mhc=off")
        data, header = header_of(archive)
        self.assertNotIn("docs".encode("utf-16-le"), data)
        run = subprocess.run(["bsdtar", "-tf", archive], capture_output=True)
        self.assertNotEqual(run.returncode, 0)
        # Decrypted here with hashlib and cryptography, as the format says.
        self.assertEqual(header[:2], b"\x17\x06")
        pack_pos, at = number(header, 2)
        _, at = number(header, at)          # one packed stream
        size, at = number(header, at + 1)   # behind kSize
        props_at = header.index(b"\x06\xf1\x07\x01") + 4
        props_size, at = number(header, props_at)
        props = header[at:at + props_size]
        self.assertEqual(props[:2], bytes([19 | 0x40, 0x0F]))
        iv = props[2:18]
        unit = "s3cret".encode("utf-16-le")
        sha = hashlib.sha256()
        for counter in range(1 << 19):
            sha.update(unit + counter.to_bytes(8, "little"))
        decryptor = Cipher(algorithms.AES(sha.digest()), modes.CBC(iv)).decryptor()
        packed = data[32 + pack_pos:32 + pack_pos + size]
        plain = decryptor.update(packed) + decryptor.finalize()
        self.assertEqual(plain[:2], b"\x01\x04")
        self.assertIn("docs/c.md".encode("utf-16-le"), plain)
        # Without the password the archive cannot be updated.
        run = self.qh("a", archive, "tree", cwd=self.work)
        self.assertEqual(run.result, PASSWORD, run.text)

    def test_compressed_headers_unpack_with_lzma(self):
        archive = self.write("packed.7z", "-mf=off")
        data, header = header_of(archive)
        self.assertEqual(header[:2], b"\x17\x06")
        pack_pos, at = number(header, 2)
        _, at = number(header, at)
        size, _ = number(header, at + 1)
        props_at = header.index(b"\x03\x01\x01") + 3
        props = header[props_at + 1:props_at + 6]
        lc, rest = props[0] % 9, props[0] // 9
        filters = [{"id": lzma.FILTER_LZMA1, "lc": lc, "lp": rest % 5,
                    "pb": rest // 5,
                    "dict_size": int.from_bytes(props[1:], "little")}]
        plain = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters)
        unpacked = plain.decompress(data[32 + pack_pos:32 + pack_pos + size])
        self.assertEqual(unpacked[:2], b"\x01\x04")
        self.assertIn("docs/a.txt".encode("utf-16-le"), unpacked)

    def test_the_usage_texts_method_examples_as_written(self):
        folder = os.path.join(self.work, "tree", "bin")
        with open(os.path.join(folder, "notes.txt"), "wb") as f:
            f.write(TEXT[:50_000])
        examples = [
            ("a -t7z archive.7z *.txt -m0=PPMd:mem=64m:o=16", UNSUPPORTED),
            ("a -t7z archive.7z *.exe *.dll -m0=BCJ -m1=LZMA:d=24 -mb0:1",
             SUCCESS),
            ("a -t7z archive.7z *.exe *.dll -m0=BCJ2 -m1=LZMA:d=25 "
             "-m2=LZMA:d=19 -m3=LZMA:d=19 -mb0:1 -mb0s1:2 -mb0s2:3", SUCCESS),
        ]
        archive = os.path.join(folder, "archive.7z")
        for line, result in examples:
            with self.subTest(line=line):
                run = self.qh(*line.split(), cwd=folder)
                self.assertEqual(run.result, result, run.text)
                if result != SUCCESS:
                    self.assertIn("mem=64m", run.text)
                    self.assertFalse(os.path.exists(archive))
                    continue
                for name in ("tool.exe", "lib.dll"):
                    data = subprocess.run(["bsdtar", "-xOf", archive, name],
                                          check=True, capture_output=True)
                    self.assertEqual(data.stdout, TREE["bin/" + name])
                os.remove(archive)

    def test_bcj2_streams_stored_or_encrypted_read_back(self):
        big = os.path.join(self.work, "tree", "bin", "big.exe")
        calls = bytearray()
        for i in range(40_000):  # calls and jumps to a few targets
            calls += bytes([0xE8 if i % 3 else 0xE9]) + (
                (-(len(calls) + 5) + 4096 * (i % 7)) & 0xFFFFFFFF).to_bytes(4, "little")
            calls += RNG.randbytes(3)
        with open(big, "wb") as f:
            f.write(bytes(calls) + b"\xe8\x00\x01")
        expected = bytes(calls) + b"\xe8\x00\x01"
        for switches in (("-m0=BCJ2", "-m1=LZMA2"), ("-m0=BCJ2",),
                         ("-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA",
                          "-ps3cret", "-mhe=on")):
            with self.subTest(switches=switches):
                archive = self.write("bcj2.7z", *switches,
                                     names=("tree/bin/big.exe",))
                _, contents = self.read_back(archive, "s3cret")
                self.assertEqual(contents, {expected})
                os.remove(archive)

    def probe(self, archive):
        """(kind, name) of each entry as the reader lists it."""
        probe = sevenzip_run.run(archive)
        self.assertEqual(probe.result, SUCCESS, probe.text)
        return [(e.kind, e.name) for e in probe.entries]

    def test_anti_items_for_names_gone_from_disk(self):
        base = self.write("base.7z", "-ms=off")
        with open(base, "rb") as f:
            before = f.read()
        os.remove(os.path.join(self.work, "tree", "docs", "b.txt"))
        shutil.rmtree(os.path.join(self.work, "tree", "bin"))
        with open(os.path.join(self.work, "tree", "new.txt"), "wb") as f:
            f.write(b"new\n")
        run = self.qh("u", base, "tree", "-u-", "-up0q3x2z0!diff.7z",
                      cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("Anti     tree/docs/b.txt", run.text)
        with open(base, "rb") as f:
            self.assertEqual(f.read(), before)
        entries = self.probe(os.path.join(self.work, "diff.7z"))
        anti = sorted(name for kind, name in entries if kind == "a")
        self.assertEqual(anti, ["tree/bin", "tree/bin/lib.dll",
                                "tree/bin/tool.exe", "tree/docs/b.txt"])
        self.assertIn(("f", "tree/new.txt"), entries)
        self.assertNotIn(("f", "tree/docs/a.txt"), entries)  # z0
        # A new file with r3 is an anti-item too; zip has none.
        run = self.qh("u", base, "tree", "-ur3", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn(("a", "tree/new.txt"), self.probe(base))
        run = self.qh("a", "-tzip", "x.zip", "tree", "-uq3", cwd=self.work)
        self.assertEqual(run.result, UNSUPPORTED, run.text)
        self.assertIn("-uq3", run.text)

    def test_extracting_anti_items_removes_their_names_below_the_folder(self):
        base = self.write("base.7z")
        for name in ("docs/b.txt", "link"):
            os.remove(os.path.join(self.work, "tree", name))
        shutil.rmtree(os.path.join(self.work, "tree", "bin"))
        self.write("base.7z", "-uq3", command="u")
        outside = self.path("outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "target.txt"), "wb") as f:
            f.write(b"stays\n")
        out = self.path("out")
        make_tree(os.path.join(out, "tree"), {
            "docs/b.txt": b"old\n", "bin/tool.exe": b"old\n",
            "bin/lib.dll": b"old\n", "bin/mine.txt": b"not in the archive\n"})
        os.symlink(os.path.join(outside, "target.txt"),
                   os.path.join(out, "tree", "link"))
        run = self.qh("x", base, "-o" + out, "-y")
        self.assertEqual(run.result, SUCCESS, run.text)
        for name in ("docs/b.txt", "bin/tool.exe", "bin/lib.dll", "link"):
            self.assertIn("Removing    tree/" + name, run.text)
            self.assertFalse(os.path.lexists(os.path.join(out, "tree", name)))
        # A folder with other files in it stays; the link's target too.
        self.assertIn("Kept        tree/bin", run.text)
        self.assertTrue(os.path.exists(os.path.join(out, "tree", "bin", "mine.txt")))
        with open(os.path.join(outside, "target.txt"), "rb") as f:
            self.assertEqual(f.read(), b"stays\n")
        with open(os.path.join(out, "tree", "docs", "a.txt"), "rb") as f:
            self.assertEqual(f.read(), TREE["docs/a.txt"])
        # Never through a link: the anti-item's folder is one here.
        os.makedirs(os.path.join(outside, "docs"))
        with open(os.path.join(outside, "docs", "b.txt"), "wb") as f:
            f.write(b"outside\n")
        linked = self.path("linked")
        os.makedirs(os.path.join(linked, "tree"))
        os.symlink(os.path.join(outside, "docs"),
                   os.path.join(linked, "tree", "docs"))
        run = self.qh("x", base, "-o" + linked, "-y")
        self.assertEqual(run.result, UNSAFE, run.text)
        self.assertTrue(os.path.exists(os.path.join(outside, "docs", "b.txt")))

    def test_what_cannot_be_written_is_refused(self):
        cases = [("-mhe=on", USAGE), ("-m0=PPMd:o=16", UNSUPPORTED),
                 ("-m0=BCJ2:d=1", UNSUPPORTED),
                 ("-m0=Deflate64", UNSUPPORTED), ("-mhcf=off", UNSUPPORTED)]
        for switch, result in cases:
            with self.subTest(switch=switch):
                run = self.qh("a", "-t7z", "no.7z", "tree", switch,
                              cwd=self.work)
                self.assertEqual(run.result, result, run.text)
                self.assertIn(switch.split(":")[0][:7], run.text)
                self.assertFalse(os.path.exists(os.path.join(self.work, "no.7z")))


if __name__ == "__main__":
    unittest.main()
