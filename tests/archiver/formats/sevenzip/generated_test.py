"""The reader on archives from the independent generator make_7z.py: every
coder chain (BZip2 with two streams in one coder), BCJ2 (also checked with bsdtar), AES with passwords right,
wrong and missing, encrypted headers, and claims larger than the file."""
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

import make_7z
import sevenzip_run
from make_7z import Entry


def code_like(seed, size):
    """Bytes dense in branch opcodes, so that the filters change them."""
    rng = random.Random(seed)
    choices = [0xE8, 0xE9, 0x0F, 0x80, 0x85, 0x90, 0x00, 0x01, 0xFF, 0x48]
    return bytes(rng.choice(choices) for _ in range(size)) + rng.randbytes(size)


ENTRIES = [
    Entry("src"),
    Entry("src/program.bin", code_like(1, 30_000)),
    Entry("src/text.txt", b"some text\n" * 2000),
    Entry("src/empty.txt", b""),
    Entry("tiny", b"x"),
]


class GeneratedArchives(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="sevenzip-gen-"))

    def tearDown(self):
        shutil.rmtree(self.work)

    def write(self, make_folder, name="a.7z", entries=ENTRIES, **options):
        path = self.work / name
        make_7z.write(path, entries, make_folder, **options)
        return path

    def decode(self, path, password=None, threads=1, **options):
        out = self.work / f"out-{path.stem}-{password}"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        return sevenzip_run.run(path, password, out, threads, **options), out

    def assert_decodes(self, path, password=None, entries=ENTRIES):
        probe, out = self.decode(path, password)
        self.assertEqual(probe.result, 0, probe.text)
        self.assertEqual([e.name for e in probe.entries],
                         [e.name for e in entries])
        for ours, entry in zip(probe.entries, entries):
            if entry.data:
                self.assertEqual((out / str(ours.index)).read_bytes(),
                                 entry.data, entry.name)
        return probe


class CoderChains(GeneratedArchives):
    def test_every_chain_decodes_the_same_bytes(self):
        chains = [["copy"], ["lzma"], ["lzma2"], ["x86"], ["ppc"], ["ia64"],
                  ["arm"], ["armthumb"], ["sparc"], ["arm64"], ["delta"],
                  ["copy", "lzma2"], ["deflate"], ["bzip2"],
                  ["x86", "deflate"]]
        for chain in chains:
            for solid in (True, False):
                with self.subTest(chain=chain, solid=solid):
                    path = self.write(
                        lambda d: make_7z.chain_folder(chain, d), solid=solid)
                    self.assert_decodes(path)

    def test_bcj2_decodes_as_libarchive_does(self):
        path = self.write(make_7z.bcj2_folder)
        self.assert_decodes(path)
        # libarchive's own decoder checks the generator's BCJ2 streams.
        data = subprocess.run(["bsdtar", "-xOf", str(path), "src/program.bin"],
                              check=True, capture_output=True).stdout
        self.assertEqual(data, ENTRIES[1].data)

    def test_encoded_header(self):
        for methods in (["lzma"], ["lzma2"], ["x86"], ["copy"]):
            with self.subTest(methods=methods):
                path = self.write(lambda d: make_7z.chain_folder(["lzma2"], d),
                                  header_methods=methods)
                self.assert_decodes(path)

    def test_anti_items_and_empty_files(self):
        entries = [Entry("gone", None, anti=True), Entry("empty", b""),
                   Entry("folder"), Entry("file", b"data")]
        path = self.write(lambda d: make_7z.chain_folder(["copy"], d),
                          entries=entries)
        probe = self.assert_decodes(path, entries=entries)
        self.assertEqual([(e.kind, e.empty_stream) for e in probe.entries],
                         [("a", True), ("f", True), ("d", True), ("f", False)])

    def test_three_times_each_where_defined(self):
        entries = [Entry("a", b"1", mtime=1, ctime=2, atime=3),
                   Entry("b", b"2", mtime=4, atime=5), Entry("c")]
        path = self.write(lambda d: make_7z.chain_folder(["copy"], d),
                          entries=entries)
        probe = self.assert_decodes(path, entries=entries)
        self.assertEqual([(e.mtime, e.ctime, e.atime) for e in probe.entries],
                         [(1, 2, 3), (4, None, 5),
                          (entries[2].mtime, None, None)])

    def test_methods_without_a_decoder_are_named(self):
        for method, name in (("deflate64", "Deflate64"), ("ppmd", "PPMd"),
                             ("bzip2", None)):
            def folder(data):
                made = make_7z.chain_folder(["copy"], data)
                made.coders[0].method = method
                return made
            with self.subTest(method):
                probe, _ = self.decode(self.write(folder))
                if name is None:  # real BZip2 it is not: damage
                    self.assertEqual(probe.result, 0x05, probe.text)
                else:
                    self.assertEqual((probe.result, probe.text),
                                     (0x08, f"the method {name} is not supported"))

    def test_claims_beyond_the_file_fail_quickly(self):
        def huge(data):
            folder = make_7z.chain_folder(["copy"], data)
            folder.unpack_sizes = [1 << 40]  # a terabyte from a few bytes
            return folder
        def huge_dictionary(data):
            folder = make_7z.chain_folder(["lzma"], data)
            folder.coders[0].properties = b"\x5d\xff\xff\xff\xff"  # 4 GiB
            folder.unpack_sizes = [1 << 40]
            return folder
        # The substream sizes are stored, so the last takes the terabyte.
        for make_folder in (huge, huge_dictionary):
            with self.subTest(make_folder.__name__):
                out = self.work / "out-huge"
                out.mkdir(exist_ok=True)
                small = [Entry("f", b"x" * 1000)]
                path = self.write(make_folder, entries=small)
                probe = sevenzip_run.run(path, None, out,
                                         memory_limit=1 << 30)
                self.assertEqual(probe.result, 0x05, probe.text)
        headers = {
            "2^60 files": b"\x01\x05" + make_7z.number(1 << 60) + b"\x00\x00",
            "2^60 folders": b"\x01\x04\x07\x0b" + make_7z.number(1 << 60),
            "a packed stream of 2^50 bytes": b"\x01\x04\x06\x00\x01\x09" +
            make_7z.number(1 << 50) + b"\x00",
        }
        for what, header in headers.items():
            with self.subTest(what):
                path = self.work / "claims.7z"
                make_7z.write_raw(path, b"", header)
                probe, _ = self.decode(path)
                self.assertEqual(probe.result, 0x05, probe.text)


def resetting_data(size):
    """Words, x86 call opcodes among them, with runs of random bytes that
    LZMA2 stores as they are; quick to make by the megabyte."""
    rng = random.Random(21)
    words = [b"stream", b"chunk", b"reset", b"part", b"\xe8\x10\x00\x00\x00"]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choices(words, k=20000)) + rng.randbytes(8192)
    return bytes(out[:size])


RESETTING = resetting_data((10 << 20) + 12345)
# Files whose ends fall inside the parts and on their edges.
RESETTING_CUTS = [0, 1_000_003, 4_194_304, 4_194_305, 8_000_000,
                  len(RESETTING)]


class Lzma2Resets(GeneratedArchives):
    """LZMA2 that resets its dictionary at every block, as other writers
    write it: the reader decodes such a folder in parts (of 4 MiB or more)
    when it has threads for them."""
    BLOCK = 1 << 20
    DATA = RESETTING
    ENTRIES = [Entry(f"f{i}", RESETTING[a:b]) for i, (a, b) in
               enumerate(zip(RESETTING_CUTS, RESETTING_CUTS[1:]))]

    def blocks(self, data, method=None):
        return make_7z.lzma2_blocks_folder(data, self.BLOCK, method)

    def test_decodes_alike_on_one_thread_and_on_several(self):
        for method in (None, "x86", "delta"):
            path = self.write(lambda d: self.blocks(d, method),
                              entries=self.ENTRIES)
            for part_threads in (1, 4, 16):
                with self.subTest(method=method, part_threads=part_threads):
                    probe, out = self.decode(path, part_threads=part_threads)
                    self.assertEqual(probe.result, 0, probe.text)
                    for entry in probe.entries:
                        self.assertEqual((out / str(entry.index)).read_bytes(),
                                         self.ENTRIES[entry.index].data)

    def test_hostile_chunk_sequences_fail_cleanly(self):
        first_block = len(make_7z.lzma2_blocks(self.DATA[:self.BLOCK],
                                               self.BLOCK)) - 1

        def claims_a_terabyte(data):
            folder = self.blocks(data)
            folder.unpack_sizes = [1 << 40]
            return folder

        def one_byte_past_its_size(data):
            folder = self.blocks(data + b"!")
            folder.unpack_sizes = [len(data)]
            return folder

        def no_reset_at_the_start(data):
            folder = self.blocks(data)
            packed = bytearray(folder.packed[0])
            packed[0] = 0xC0 | packed[0] & 0x1F if packed[0] >= 0xE0 else 0x02
            folder.packed = [bytes(packed)]
            return folder

        def a_cut_header(data):
            folder = self.blocks(data)
            folder.packed = [folder.packed[0][:first_block + 2]]
            return folder

        def chunks_of_2_mib_from_a_byte(data):
            # They add up to the folder's size, but no LZMA makes them.
            folder = self.blocks(data)
            folder.packed = [bytes([0xFF, 0xFF, 0xFF, 0, 0, 0x5D, 0]) * 64 +
                             b"\x00"]
            folder.unpack_sizes = [64 << 21]
            return folder

        for make_folder in (claims_a_terabyte, one_byte_past_its_size,
                            no_reset_at_the_start, a_cut_header,
                            chunks_of_2_mib_from_a_byte):
            path = self.write(make_folder, entries=self.ENTRIES)
            for part_threads in (1, 4):
                with self.subTest(make_folder.__name__,
                                  part_threads=part_threads):
                    probe, _ = self.decode(path, part_threads=part_threads,
                                           memory_limit=512 << 20)
                    self.assertEqual(probe.result, 0x05, probe.text)


class Encryption(GeneratedArchives):
    PASSWORD = "correct horse"

    def encrypted(self, header_methods=None, password=PASSWORD, power=6,
                  chain=("lzma2", "aes")):
        return self.write(
            lambda d: make_7z.chain_folder(list(chain), d, password, power),
            header_methods=header_methods, password=password, power=power)

    def test_right_password_decodes(self):
        cases = {
            "data and header": (["lzma", "aes"], self.PASSWORD, 6),
            "data only, plain header": (None, self.PASSWORD, 6),
            "data only, packed header": (["lzma2"], self.PASSWORD, 6),
            "non-ASCII password": (["lzma", "aes"], "pä日😀 x", 6),
            "the rounds writers use": (["lzma2", "aes"], "pw", 19),
        }
        for what, (header, password, power) in cases.items():
            with self.subTest(what):
                path = self.encrypted(header, password, power)
                probe = self.assert_decodes(path, password)
                self.assertTrue(all(e.encrypted for e in probe.entries
                                    if not e.empty_stream))

    def test_a_salt_per_folder_on_several_threads(self):
        entries = [Entry(f"f{i}", bytes([i]) * (100 + i)) for i in range(40)]
        path = self.write(
            lambda d: make_7z.chain_folder(["lzma", "aes"], d, "pw", 8),
            entries=entries, solid=False)
        probe, out = self.decode(path, "pw", threads=4)
        self.assertEqual(probe.result, 0, probe.text)
        for entry in probe.entries:
            self.assertEqual((out / str(entry.index)).read_bytes(),
                             entries[entry.index].data)

    def test_encrypted_header_needs_the_right_password(self):
        path = self.encrypted(["lzma", "aes"])
        for password, text in [(None, "a password is needed"),
                               ("wrong", "the password is wrong"),
                               (self.PASSWORD.upper(), "the password is wrong")]:
            with self.subTest(password=password):
                probe = sevenzip_run.run(path, password)
                self.assertEqual((probe.result, probe.text), (0x06, text))
                self.assertEqual(probe.entries, [])

    def test_encrypted_data_lists_without_a_password(self):
        for chain in (("lzma2", "aes"), ("lzma", "aes"), ("bzip2", "aes"),
                      ("aes",)):
            path = self.encrypted(chain=chain)
            for password, text in [(None, "a password is needed"),
                                   ("wrong", "the password is wrong")]:
                with self.subTest(chain=chain, password=password):
                    probe, out = self.decode(path, password)
                    self.assertEqual(len(probe.entries), len(ENTRIES))
                    self.assertEqual((probe.result, probe.text), (0x06, text))
                    self.assertEqual(probe.folder_errors[0], (0x06, text))

    def test_encrypted_ppmd_is_unsupported_by_name(self):
        def ppmd(data):
            folder = make_7z.chain_folder(["copy", "aes"], data, self.PASSWORD)
            folder.coders[0].method = "ppmd"
            return folder
        probe, _ = self.decode(self.write(ppmd), self.PASSWORD)
        self.assertEqual(probe.ppmd_folders, [0])
        self.assertEqual(probe.result, 0x08)
        self.assertIn("PPMd", probe.text)


if __name__ == "__main__":
    unittest.main()
