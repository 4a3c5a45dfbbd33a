"""Damage that used to pass as success, and depths the library will not go
to: each archive is made by a small generator here (Python's tarfile,
zipfile, gzip and struct, bsdcpio), run through the built qh with l, t and
x, on one thread and on several."""

import gzip
import io
import os
import subprocess
import tarfile
import tempfile
import unittest

from archiver_run import ArchiverTest, DAMAGED, SUCCESS, UNSUPPORTED

FILES = [("a.txt", b"alpha\n" * 300), ("b.txt", b"bravo\n" * 300),
         ("c.txt", b"charlie\n" * 300)]


def tar_bytes(files=FILES):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1_600_000_000
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def gzip_layers(count):
    data = tar_bytes()
    for _ in range(count):
        data = gzip.compress(data, mtime=0)
    return data


def cpio_bytes():
    """FILES in bsdcpio's default form (odc: sizes in octal digits)."""
    with tempfile.TemporaryDirectory() as folder:
        for name, data in FILES:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        names = "".join(name + "\n" for name, _ in FILES).encode()
        return subprocess.run(["bsdcpio", "-o", "--quiet"], cwd=folder,
                              input=names, capture_output=True,
                              check=True).stdout


def header_offsets(data, magic):
    return [i for i in range(len(data)) if data.startswith(magic, i)]


def damaged_cpio_size(entry):
    """The entry's size field (11 octal digits at 65) gets a non-digit."""
    data = bytearray(cpio_bytes())
    data[header_offsets(data, b"070707")[entry] + 66] = ord("x")
    return bytes(data)


def damaged_tar_header(entry):
    """A flipped bit in the entry's name: its header fails its checksum."""
    data = bytearray(tar_bytes())
    data[header_offsets(data, b"ustar\x00")[entry] - 257 + 3] ^= 0x01
    return bytes(data)


# Each case: how its archive is made, the results of l, t and x, what the
# reports of t and x hold, and the files x leaves.
CASES = {
    "16 gzip layers": dict(
        make=lambda: gzip_layers(16), suffix=".tar.gz",
        results=(SUCCESS, SUCCESS, SUCCESS), text="a.txt",
        files=["a.txt", "b.txt", "c.txt"]),
    "17 gzip layers": dict(
        make=lambda: gzip_layers(17), suffix=".tar.gz",
        results=(UNSUPPORTED,) * 3,
        text="17 compressed layers: this build reads at most 16"),
    "20 gzip layers": dict(
        make=lambda: gzip_layers(20), suffix=".tar.gz",
        results=(UNSUPPORTED,) * 3,
        text="20 compressed layers: this build reads at most 16"),
    "26 gzip layers": dict(
        make=lambda: gzip_layers(26), suffix=".tar.gz",
        results=(UNSUPPORTED,) * 3, text="this build reads at most 16"),
    "cpio, first header damaged": dict(
        make=lambda: damaged_cpio_size(0), suffix=".cpio",
        results=(DAMAGED,) * 3,
        text="damaged data before b.txt: Skipped 1882 bytes",
        tested="1 of 3 entries failed", files=["b.txt", "c.txt"]),
    "cpio, second header damaged": dict(
        make=lambda: damaged_cpio_size(1), suffix=".cpio",
        results=(DAMAGED,) * 3,
        text="damaged data before c.txt: Skipped",
        tested="1 of 3 entries failed", files=["a.txt", "c.txt"]),
    "tar, second header damaged": dict(
        make=lambda: damaged_tar_header(1), suffix=".tar",
        results=(DAMAGED,) * 3,
        text="damaged data before c.txt: Damaged tar archive",
        tested="1 of 3 entries failed", files=["a.txt", "c.txt"]),
}


class DamageReportedTest(ArchiverTest):
    def test_each_case(self):
        for name, case in CASES.items():
            archive = self.write_file(name.replace(" ", "-") + case["suffix"],
                                      case["make"]())
            listed, tested, extracted = case["results"]
            with self.subTest(case=name, command="l"):
                run = self.qh("l", archive)
                self.assertEqual(run.result, listed, run.text)
                if listed == DAMAGED:
                    self.assertIn("Error: " + case["text"], run.text)
            for threads in ["1", "2", "4"]:
                with self.subTest(case=name, command="t", threads=threads):
                    run = self.qh("t", archive, "-mmt=" + threads)
                    self.assertEqual(run.result, tested, run.text)
                    self.assertIn(case["text"], run.text)
                    self.assertIn(case.get("tested", ""), run.text)
                with self.subTest(case=name, command="x", threads=threads):
                    out = self.path("out", name, threads)
                    run = self.qh("x", archive, "-o" + out, "-mmt=" + threads)
                    self.assertEqual(run.result, extracted, run.text)
                    self.assertIn(case["text"], run.text)
                    files = sorted(os.listdir(out)) if os.path.isdir(out) else []
                    self.assertEqual(files, case.get("files", []))


if __name__ == "__main__":
    unittest.main()
