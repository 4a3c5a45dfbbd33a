"""7z read by the project's own reader through the built qh: archives of
every compression bsdtar writes, and archives of the independent generator
(filters, many folders, AES with passwords right, wrong and missing,
encrypted headers), listed, tested and extracted as bsdtar does; damaged
and cut-off archives give results and leave no bad file."""

import os
import random
import subprocess
import sys
import time
import unittest

from archiver_run import (ArchiverTest, DAMAGED, NAME_COLUMN, PASSWORD,
                          SUCCESS, TREE, UNSUPPORTED, make_tree, snapshot)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402
from make_7z import Entry  # noqa: E402
from sevenzip_blocks import write_blocks  # noqa: E402

COMPRESSIONS = ["store", "deflate", "bzip2", "lzma1", "lzma2", "ppmd"]
LINKS = {"link": "readme.txt", "nested/up": "../readme.txt"}
# The standard tree with fixed random data: libarchive 3.6.2 writes PPMd
# that it cannot read back for some data (bsdtar -x fails on it too).
FIXED_TREE = {**TREE, "nested/deeper/deepest/data.bin":
              random.Random(1).randbytes(70_000)}
PASSWORD_TEXT = "s\u00e9same"


def listing(run):
    """name -> (attributes, size, encrypted mark) of each entry line."""
    lines = run.text.split("\r\n")
    rules = [i for i, line in enumerate(lines) if line.startswith("-----")]
    return {line[NAME_COLUMN:]: (line[20:30], line[31:43].strip(), line[57])
            for line in lines[rules[0] + 1:rules[1]]}


def bsdtar_listing(archive):
    """name -> (mode, size) as bsdtar -tvf tells them."""
    out = subprocess.run(["bsdtar", "-tvf", archive], capture_output=True,
                         check=True, text=True).stdout
    entries = {}
    for line in out.splitlines():
        fields = line.split(None, 8)
        entries[fields[8]] = (fields[0], fields[4])
    return entries


def data_tree(seed, count, size):
    rng = random.Random(seed)
    return [Entry(f"part{i:03}.bin", rng.randbytes(size // 2) +
                  bytes(size // 2)) for i in range(count)]


class SevenZipTest(ArchiverTest):
    def source_tree(self, name):
        source = make_tree(self.path(name), FIXED_TREE)
        for name, target in LINKS.items():
            os.symlink(target, os.path.join(source, name))
        return source

    def bsdtar_archive(self, compression):
        source = self.source_tree("src-" + compression)
        archive = self.path(compression + ".7z")
        subprocess.run(["bsdtar", "-cf", archive, "--format", "7zip",
                        "--options", "7zip:compression=" + compression] +
                       sorted(os.listdir(source)), cwd=source, check=True)
        return archive

    def generated(self, entries, make_folder, name="gen.7z", **options):
        archive = self.path(name)
        make_7z.write(archive, entries, make_folder, **options)
        return archive

    def extract(self, archive, *switches, out="out"):
        return self.qh("x", archive, "-o" + self.path(out), *switches), \
            self.path(out)

    def assert_extracted(self, out, entries):
        """The files on disk are exactly the entries' data."""
        want = {e.name: e.data for e in entries if e.data is not None}
        got = {k: v[1] for k, v in snapshot(out).items() if v[0] == "file"}
        self.assertEqual(got, want)

    def assert_nothing_written(self, out):
        self.assertEqual(snapshot(out) if os.path.isdir(out) else {}, {})


class BsdtarArchives(SevenZipTest):
    def test_every_compression_lists_and_extracts_as_bsdtar(self):
        for compression in COMPRESSIONS:
            with self.subTest(compression=compression):
                archive = self.bsdtar_archive(compression)
                listed = listing(self.qh("l", archive))
                theirs = bsdtar_listing(archive)
                names = {n.split(" -> ")[0]: n for n in listed}
                self.assertEqual(set(names), {n.split(" -> ")[0]
                                              for n in theirs})
                for name, (mode, size) in theirs.items():
                    attributes, our_size, _ = listed[names[name.split(
                        " -> ")[0]]]
                    self.assertEqual(attributes, mode, name)
                    if " -> " in name:
                        self.assertEqual(names[name.split(" -> ")[0]], name)
                    else:
                        self.assertEqual(our_size, size, name)
                self.assert_same_as_bsdtar(archive, compression)

    def assert_same_as_bsdtar(self, archive, compression):
        theirs = self.path("bsdtar-" + compression)
        os.makedirs(theirs)
        subprocess.run(["bsdtar", "-xf", archive, "-C", theirs], check=True)
        run, ours = self.extract(archive, out="qh-" + compression)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(snapshot(ours), snapshot(theirs))
        tested = self.qh("t", archive)
        self.assertEqual(tested.result, SUCCESS, tested.text)

    def test_listing_times_are_the_files_times(self):
        archive = self.bsdtar_archive("lzma2")
        lines = self.qh("l", archive).text.split("\r\n")
        shown = time.strftime("%Y-%m-%d %H:%M:%S",
                              time.localtime(1_600_000_000))
        line = next(x for x in lines if x[NAME_COLUMN:] == "readme.txt")
        self.assertEqual(line[:19], shown)

    def test_damaged_and_cut_off_archives_give_results_and_no_bad_file(self):
        archive = self.bsdtar_archive("lzma2")
        with open(archive, "rb") as f:
            whole = f.read()
        cases = {"cut at the start header": whole[:20],
                 "cut in the data": whole[:len(whole) // 3],
                 "cut in the header": whole[:-10],
                 "a data byte flipped": self.flipped(whole, 40),
                 "a header byte flipped": self.flipped(whole, len(whole) - 30)}
        for case, data in cases.items():
            with self.subTest(case=case):
                damaged = self.write_file(case + ".7z", data)
                tested = self.qh("t", damaged)
                self.assertEqual(tested.result, DAMAGED, tested.text)
                run, out = self.extract(damaged, out=case)
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assert_only_good_files(out)

    def flipped(self, data, offset):
        return data[:offset] + bytes([data[offset] ^ 0x55]) + \
            data[offset + 1:]

    def assert_only_good_files(self, out):
        for name, (kind, data, _) in snapshot(out).items():
            if kind == "file":
                self.assertEqual(data, FIXED_TREE[name], name)

    def test_crc_mismatch_names_the_entry_and_leaves_no_file(self):
        archive = self.bsdtar_archive("store")
        with open(archive, "rb") as f:
            whole = f.read()
        at = whole.index(b"# notes\n")
        self.write_file("bad.7z", self.flipped(whole, at))
        tested = self.qh("t", "bad.7z")
        self.assertEqual(tested.result, DAMAGED)
        self.assertRegex(tested.text, "FAILED  nested/deeper/notes.md: .*CRC")
        run, out = self.extract(self.path("bad.7z"))
        self.assertEqual(run.result, DAMAGED)
        self.assertNotIn("nested/deeper/notes.md", snapshot(out))
        self.assertEqual(self.read_file("out/readme.txt"),
                         FIXED_TREE["readme.txt"])


ENTRIES = [Entry("docs"), Entry("docs/a.txt", b"alpha\n" * 3000),
           Entry("docs/b.bin", random.Random(1).randbytes(40_000)),
           Entry("empty.txt", b""), Entry("empty folder")]


class GeneratedArchives(SevenZipTest):
    def test_filters_and_bcj2_extract_their_data(self):
        chains = {"x86": lambda d: make_7z.chain_folder(["x86"], d),
                  "delta": lambda d: make_7z.chain_folder(["delta"], d),
                  "arm": lambda d: make_7z.chain_folder(["arm"], d),
                  "bcj2": make_7z.bcj2_folder}
        for name, make_folder in chains.items():
            with self.subTest(chain=name):
                archive = self.generated(ENTRIES, make_folder, name + ".7z")
                run, out = self.extract(archive, out=name)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assert_extracted(out, ENTRIES)
                self.assertTrue(os.path.isdir(os.path.join(out,
                                                           "empty folder")))

    def encrypted(self, chain, **options):
        return self.generated(
            ENTRIES, lambda d: make_7z.chain_folder(chain, d, PASSWORD_TEXT),
            "-".join(chain) + str(options) + ".7z", solid=False,
            password=PASSWORD_TEXT, **options)

    def test_passwords_right_wrong_and_missing(self):
        archives = {"data": self.encrypted(["lzma2", "aes"]),
                    "stored data": self.encrypted(["copy", "aes"]),
                    "header": self.encrypted(["lzma2", "aes"],
                                             header_methods=["lzma", "aes"])}
        cases = [(["-p" + PASSWORD_TEXT], SUCCESS, None),
                 (["-pwrong"], PASSWORD, "the password is wrong"),
                 ([], PASSWORD, "a password is needed")]
        for kind, archive in archives.items():
            for switches, result, text in cases:
                with self.subTest(kind=kind, switches=switches):
                    out = f"{kind}{switches}"
                    run, path = self.extract(archive, *switches, out=out)
                    self.assertEqual(run.result, result, run.text)
                    tested = self.qh("t", archive, *switches)
                    self.assertEqual(tested.result, result, tested.text)
                    if text is None:
                        self.assert_extracted(path, ENTRIES)
                    else:
                        self.assertIn(text, run.text)
                        self.assertIn(text, tested.text)
                        self.assert_nothing_written(path)

    def test_listing_encrypted_data_needs_no_password_but_a_header_does(self):
        link = Entry("docs/link", b"a.txt", mode=0o120777)
        archive = self.generated(
            ENTRIES + [link],
            lambda d: make_7z.chain_folder(["lzma2", "aes"], d, PASSWORD_TEXT),
            "links.7z", solid=False)
        run = self.qh("l", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        listed = listing(run)
        self.assertEqual(listed["docs/a.txt"][2], "*")
        self.assertEqual(listed["docs/"][2], " ")
        self.assertIn("docs/link -> ", listed)
        with_password = listing(self.qh("l", archive, "-p" + PASSWORD_TEXT))
        self.assertIn("docs/link -> a.txt", with_password)
        run = self.qh("l", self.encrypted(["lzma2", "aes"],
                                          header_methods=["lzma", "aes"]))
        self.assertEqual(run.result, PASSWORD)
        self.assertIn("a password is needed", run.text)

    def test_encrypted_ppmd_is_unsupported_by_name(self):
        def ppmd(data):
            folder = make_7z.chain_folder(["copy", "aes"], data,
                                          PASSWORD_TEXT)
            folder.coders[0].method = "ppmd"
            return folder
        archive = self.generated(ENTRIES, ppmd, "ppmd.7z")
        run, out = self.extract(archive, "-p" + PASSWORD_TEXT)
        self.assertEqual(run.result, UNSUPPORTED, run.text)
        self.assertIn("PPMd", run.text)
        self.assertNotIn("docs/a.txt", snapshot(out))

    def test_a_crc_mismatch_in_a_solid_folder_fails_that_file_alone(self):
        archive = self.generated(
            ENTRIES, lambda d: make_7z.chain_folder(["copy"], d))
        with open(archive, "r+b") as f:
            at = f.read().index(b"alpha\n")
            f.seek(at)
            f.write(b"A")
        tested = self.qh("t", archive)
        self.assertEqual(tested.result, DAMAGED)
        self.assertRegex(tested.text, "FAILED  docs/a.txt: .*CRC")
        self.assertIn("OK      docs/b.bin", tested.text)
        run, out = self.extract(archive)
        self.assertEqual(run.result, DAMAGED)
        self.assert_extracted(out, [e for e in ENTRIES
                                    if e.name != "docs/a.txt"])

    def test_anti_items_are_listed_as_such(self):
        entries = ENTRIES + [Entry("deleted.txt", b"", anti=True)]
        archive = self.generated(
            entries, lambda d: make_7z.chain_folder(["lzma2"], d))
        listed = self.qh("l", archive)
        self.assertIn("deleted.txt  (anti-item)", listing(listed))
        # Counted apart: extraction removes the name, it stores no file.
        self.assertRegex(listed.text, r"\d+ files?, \d+ folders?, 1 anti-item\r\n")

    def test_many_folders_give_the_same_files_and_report_on_every_core(self):
        entries = data_tree(5, 24, 300_000)
        archive = self.generated(
            entries, lambda d: make_7z.chain_folder(["lzma2"], d),
            solid=False)
        reports = {}
        for threads in ["1", "3", "on"]:
            with self.subTest(threads=threads):
                run, out = self.extract(archive, "-mmt=" + threads,
                                        out="mt" + threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assert_extracted(out, entries)
                reports[threads] = run.text.replace(out, "OUT")
                tested = self.qh("t", archive, "-mmt=" + threads)
                self.assertEqual(tested.result, SUCCESS, tested.text)
        self.assertEqual(reports["1"], reports["on"])
        self.assertEqual(reports["1"], reports["3"])
        names = [line[12:] for line in reports["1"].split("\r\n")
                 if line.startswith("Extracting")]
        self.assertEqual(names, [e.name for e in entries])

    def test_solid_blocks_give_the_same_files_and_report_on_every_core(self):
        # Folders of several files, small and large, with a link among them
        # whose target the listing reads while workers decode its folder.
        rng = random.Random(9)
        entries = [Entry(f"d{i // 7}/f{i:02}", rng.randbytes(rng.choice(
            [10, 3_000, 90_000])) * rng.choice([1, 3])) for i in range(42)]
        entries.insert(20, Entry("d2/link", b"f14", mode=0o120777))
        archive = self.path("blocks.7z")
        self.assertGreater(write_blocks(archive, entries, 300_000), 4)
        reports = set()
        for threads in ["1", "2", "on"]:
            with self.subTest(threads=threads):
                run, out = self.extract(archive, "-mmt=" + threads,
                                        out="mt" + threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assert_extracted(out, [e for e in entries
                                            if e.name != "d2/link"])
                self.assertEqual(os.readlink(os.path.join(out, "d2/link")),
                                 "f14")
                reports.add(run.text.replace(out, "OUT"))
        self.assertEqual(len(reports), 1)

    def test_small_files_behind_a_large_folder_keep_few_descriptors(self):
        # The small files' folder decodes ahead of the large one's file and
        # waits for its turn; waiting entries must not hold their folder
        # open, or 64 descriptors do not suffice.
        rng = random.Random(4)
        entries = [Entry("big", rng.randbytes(3_000_000))]
        entries += [Entry(f"small/f{i:03}", b"s%d" % i) for i in range(600)]
        archive = self.path("behind.7z")
        self.assertEqual(write_blocks(archive, entries, 2_000_000), 2)
        reports = set()
        for threads in ["1", "4"]:
            with self.subTest(threads=threads):
                out = self.path("mt" + threads)
                run = subprocess.run(
                    ["prlimit", "--nofile=64", os.environ["QH"], "x", archive,
                     "-o" + out, "-mmt=" + threads], capture_output=True)
                self.assertEqual(run.returncode, 0, run.stdout[-400:])
                self.assert_extracted(out, entries)
                reports.add(run.stdout.replace(out.encode(), b"OUT"))
        self.assertEqual(len(reports), 1)

    def test_a_damaged_folder_among_many_fails_alone(self):
        entries = data_tree(6, 8, 100_000)
        archive = self.generated(
            entries, lambda d: make_7z.chain_folder(["lzma2"], d),
            solid=False)
        with open(archive, "rb") as f:
            whole = bytearray(f.read())
        start = 32 + sum(len(make_7z.chain_folder(["lzma2"], e.data)
                             .packed[0]) for e in entries[:3])
        whole[start + 200] ^= 0x55
        self.write_file("bad.7z", bytes(whole))
        run, out = self.extract(self.path("bad.7z"), "-mmt=on")
        self.assertEqual(run.result, DAMAGED, run.text)
        self.assertIn("FAILED      part003.bin", run.text)
        self.assert_extracted(out, entries[:3] + entries[4:])


if __name__ == "__main__":
    unittest.main()
