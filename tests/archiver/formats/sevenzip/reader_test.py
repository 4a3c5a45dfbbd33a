"""The reader on 7z archives written at test time by bsdtar: it lists what
`bsdtar -tvf` lists and what the tree holds, and decodes the same bytes."""
import os
import random
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import sevenzip_run

METHODS = ["copy", "deflate", "bzip2", "lzma1", "lzma2"]


def make_tree(top):
    """Files of many sizes, empty files and folders, links, non-ASCII names,
    and enough small files to need long property vectors."""
    top.mkdir()
    (top / "sub" / "deeper").mkdir(parents=True)
    (top / "empty folder").mkdir()
    (top / "a.txt").write_bytes(b"hello\n")
    (top / "empty.txt").write_bytes(b"")
    (top / "sub" / "empty too").write_bytes(b"")
    rng = random.Random(7)
    (top / "sub" / "random.bin").write_bytes(rng.randbytes(300_000))
    (top / "sub" / "deeper" / "numbers.txt").write_text(
        "".join(f"{i}\n" for i in range(120_000)))
    (top / "héllo wörld 日本.txt").write_text("unicode name\n")
    (top / "mode600").write_bytes(b"private")
    os.chmod(top / "mode600", 0o600)
    os.chmod(top / "sub" / "deeper", 0o700)
    many = top / "many"
    many.mkdir()
    for i in range(400):
        (many / f"f{i:03}").write_bytes(bytes([i % 256]) * (i % 37))
    os.symlink("../a.txt", top / "sub" / "link")
    os.symlink("no/such/target", top / "dangling")
    os.utime(top / "a.txt", ns=(1_600_000_000_123_456_700,) * 2)


def bsdtar_create(archive, top, method):
    subprocess.run(["bsdtar", "--format", "7zip", "--options",
                    f"7zip:compression={method}", "-cf", str(archive),
                    "-C", str(top), "."], check=True)


def bsdtar_listing(archive):
    """(mode string, size, date text, name, link target) per line of -tvf."""
    out = subprocess.run(["bsdtar", "-tvf", str(archive)], check=True,
                         capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 8)
        name, _, target = parts[8].partition(" -> ")
        rows.append((parts[0], int(parts[4]), " ".join(parts[5:8]),
                     name.rstrip("/"), target or None))
    return rows


def ls_date(filetime):
    """The date as bsdtar -tv shows it, in local time."""
    seconds = sevenzip_run.unix_seconds(filetime)
    recent = abs(time.time() - seconds) < 365 * 86400 / 2
    text = time.strftime("%b %e %H:%M" if recent else "%b %e  %Y",
                         time.localtime(seconds))
    return " ".join(text.split())


class ReaderOnBsdtarArchives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="sevenzip-read-"))
        cls.tree = cls.work / "tree"
        make_tree(cls.tree)
        for method in METHODS + ["ppmd"]:
            bsdtar_create(cls.work / f"{method}.7z", cls.tree, method)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_lists_what_bsdtar_lists(self):
        for method in METHODS + ["ppmd"]:
            with self.subTest(method=method):
                archive = self.work / f"{method}.7z"
                probe = sevenzip_run.run(archive)
                self.assertEqual(probe.result, 0, probe.text)
                ours = []
                for entry in probe.entries:
                    target = None
                    if entry.kind == "l":
                        target = os.readlink(self.tree / entry.name)
                    size = 0 if entry.kind == "l" else entry.size
                    ours.append((stat.filemode(entry.mode), size,
                                 ls_date(entry.mtime), entry.name, target))
                self.assertEqual(ours, bsdtar_listing(archive))

    def test_entries_match_the_tree(self):
        probe = sevenzip_run.run(self.work / "lzma2.7z")
        self.assertEqual(len(probe.entries), 1 + sum(
            len(dirs) + len(files) for _, dirs, files in os.walk(self.tree)))
        for entry in probe.entries:
            with self.subTest(name=entry.name):
                info = os.lstat(self.tree / entry.name)
                self.assertEqual(entry.mode, info.st_mode)
                self.assertEqual(entry.mtime,
                                 info.st_mtime_ns // 100 +
                                 sevenzip_run.FILETIME_EPOCH)
                kind = ("l" if stat.S_ISLNK(info.st_mode) else
                        "d" if stat.S_ISDIR(info.st_mode) else "f")
                self.assertEqual(entry.kind, kind)
                if kind == "f":
                    self.assertEqual(entry.size, info.st_size)
                    self.assertEqual(entry.empty_stream, info.st_size == 0)
                self.assertEqual(entry.attributes & 0x8000, 0x8000)

    def assert_decodes_the_tree(self, archive, threads=1, by_descriptor=False):
        out = self.work / f"out-{archive.stem}-{threads}-{by_descriptor}"
        out.mkdir()
        probe = sevenzip_run.run(archive, extract_to=out, threads=threads,
                                 by_descriptor=by_descriptor)
        self.assertEqual(probe.result, 0, probe.text)
        for entry in probe.entries:
            source = self.tree / entry.name
            if entry.kind == "f" and not entry.empty_stream:
                self.assertEqual((out / str(entry.index)).read_bytes(),
                                 source.read_bytes(), entry.name)
            elif entry.kind == "l":
                # A link's target is its data.
                self.assertEqual((out / str(entry.index)).read_bytes(),
                                 os.readlink(source).encode())
            else:
                self.assertFalse((out / str(entry.index)).exists())

    def test_decodes_the_same_bytes(self):
        for method in METHODS:
            with self.subTest(method=method):
                self.assert_decodes_the_tree(self.work / f"{method}.7z")

    def test_opens_through_a_file_descriptor(self):
        self.assert_decodes_the_tree(self.work / "lzma2.7z", by_descriptor=True)

    def test_folders_decode_on_several_threads_at_once(self):
        # bsdtar's copy archives keep each file in its own folder.
        probe = sevenzip_run.run(self.work / "copy.7z")
        self.assertGreater(len({e.folder for e in probe.entries}), 100)
        self.assert_decodes_the_tree(self.work / "copy.7z", threads=8)

    def test_ppmd_folder_is_reported_by_name(self):
        out = self.work / "out-ppmd"
        out.mkdir()
        probe = sevenzip_run.run(self.work / "ppmd.7z", extract_to=out)
        self.assertEqual(probe.ppmd_folders, [0])
        self.assertEqual(probe.result, 0x08)
        self.assertIn("PPMd", probe.text)

    def test_packed_size_known_for_a_file_alone_in_its_folder(self):
        archive = self.work / "copy.7z"
        for entry in sevenzip_run.run(archive).entries:
            if entry.kind == "f" and not entry.empty_stream:
                self.assertEqual(entry.packed_size, entry.size, entry.name)
        solid = sevenzip_run.run(self.work / "lzma2.7z").entries
        self.assertTrue(all(e.packed_size is None for e in solid))


class ArchivesWithoutData(unittest.TestCase):
    def test_no_files_and_only_empty_ones(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            subprocess.run(["bsdtar", "--format", "7zip", "-cf",
                            str(work / "none.7z"), "-T", "/dev/null"],
                           check=True)
            self.assertEqual(sevenzip_run.run(work / "none.7z").entries, [])
            tree = work / "tree"
            (tree / "folder").mkdir(parents=True)
            (tree / "empty").write_bytes(b"")
            bsdtar_create(work / "empty.7z", tree, "lzma2")
            probe = sevenzip_run.run(work / "empty.7z", extract_to=work)
            self.assertEqual(probe.result, 0, probe.text)
            self.assertEqual(sorted((e.name, e.kind, e.folder)
                                    for e in probe.entries),
                             [(".", "d", -1), ("./empty", "f", -1),
                              ("./folder", "d", -1)])


class DamagedArchives(unittest.TestCase):
    """Damage gives a result, never a crash or a hang."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="sevenzip-damaged-"))
        tree = cls.work / "tree"
        tree.mkdir()
        (tree / "one.txt").write_text("first file\n" * 500)
        (tree / "two.bin").write_bytes(random.Random(3).randbytes(5000))
        cls.archives = {}
        for method in METHODS:
            archive = cls.work / f"{method}.7z"
            bsdtar_create(archive, tree, method)
            cls.archives[method] = archive.read_bytes()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def probe_bytes(self, data, name="damaged.7z"):
        path = self.work / name
        path.write_bytes(data)
        out = self.work / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        return sevenzip_run.run(path, extract_to=out, timeout=20)

    def test_not_an_archive(self):
        for data in [b"", b"7z", b"PK\x03\x04" + bytes(60), bytes(100)]:
            with self.subTest(data=data[:8]):
                probe = self.probe_bytes(data)
                self.assertEqual(probe.result, 0x04)

    def test_cut_off_anywhere(self):
        data = self.archives["lzma2"]
        for length in [6, 20, 31, 32, 100, len(data) // 2, len(data) - 1]:
            with self.subTest(length=length):
                self.assertEqual(self.probe_bytes(data[:length]).result, 0x05)

    def test_flipped_byte_in_packed_data_is_damage(self):
        for method in METHODS:
            with self.subTest(method=method):
                data = bytearray(self.archives[method])
                data[32 + 40] ^= 0x55
                probe = self.probe_bytes(bytes(data))
                self.assertEqual(probe.result, 0x05, probe.text)

    def test_start_header_crc(self):
        data = bytearray(self.archives["copy"])
        data[20] ^= 1
        probe = self.probe_bytes(bytes(data))
        self.assertEqual((probe.result, probe.text),
                         (0x05, "the start header's CRC does not match"))

    def test_random_corruption(self):
        rng = random.Random(11)
        allowed = {0x00, 0x05, 0x08}
        for method in METHODS:
            data = self.archives[method]
            for _ in range(40):
                damaged = bytearray(data)
                for _ in range(rng.randint(1, 4)):
                    damaged[rng.randrange(len(damaged))] = rng.randrange(256)
                probe = self.probe_bytes(bytes(damaged))
                self.assertIn(probe.result, allowed, (method, probe.text))
                self.assertIn(probe.returncode, allowed)


if __name__ == "__main__":
    unittest.main()
