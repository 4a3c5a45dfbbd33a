"""Damage that used to pass as success, and depths the library will not go
to: each archive is made by a small generator here (Python's tarfile,
zipfile, gzip and struct, bsdcpio), run through the built qh with l, t and
x, on one thread and on several."""

import gzip
import io
import os
import struct
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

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


def cpio_bytes(*form, names=[name for name, _ in FILES]):
    """FILES in bsdcpio's default form (odc: sizes in octal digits), or
    in the form given."""
    with tempfile.TemporaryDirectory() as folder:
        for name, data in FILES:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        listed = "".join(name + "\n" for name in names).encode()
        return subprocess.run(["bsdcpio", "-o", "--quiet", *form],
                              cwd=folder, input=listed, capture_output=True,
                              check=True).stdout


def header_offsets(data, magic):
    return [i for i in range(len(data)) if data.startswith(magic, i)]


def damaged_cpio_size(entry):
    """The entry's size field (11 octal digits at 65) gets a non-digit."""
    data = bytearray(cpio_bytes())
    data[header_offsets(data, b"070707")[entry] + 66] = ord("x")
    return bytes(data)


def damaged_newc_size(names):
    """The first entry's size field (8 hex digits at 54) gets a non-hex
    digit."""
    data = bytearray(cpio_bytes("-H", "newc", names=names))
    data[55] = ord("x")
    return bytes(data)


def damaged_tar_header(entry):
    """A flipped bit in the entry's name: its header fails its checksum."""
    data = bytearray(tar_bytes())
    data[header_offsets(data, b"ustar\x00")[entry] - 257 + 3] ^= 0x01
    return bytes(data)


def zip_bytes(files=FILES, before=b""):
    """The zip of files; after the bytes before, with its offsets counted
    from the start of the file, as a self-extractor's are."""
    out = io.BytesIO(before)
    out.seek(len(before))
    with zipfile.ZipFile(out, "a" if before else "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(name, data)
    return out.getvalue()


def zip64_end(entries, directory_size=0, directory_offset=0, at=0):
    """A zip64 end record at offset at, its locator and the end record that
    sends a reader to them."""
    record = struct.pack("<4sQHHIIQQQQ", b"PK\x06\x06", 44, 45, 45, 0, 0,
                         entries, entries, directory_size, directory_offset)
    locator = struct.pack("<4sIQI", b"PK\x06\x07", 0, at, 1)
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 0xFFFF, 0xFFFF,
                      0xFFFFFFFF, 0xFFFFFFFF, 0)
    return record + locator + end


def as_zip64(data, entries):
    """The zip with a zip64 end record, claiming that many entries, in
    place of its end record."""
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack_from("<II", data, end + 12)
    return data[:end] + zip64_end(entries, size, offset, at=end)


# Bytes before a zip, as a self-extracting stub has: libarchive reads it.
STUB = b"#!/bin/sh\nexit 0\n" + b"\0" * 46


def claiming(data, entries):
    """The zip's end record claims that many entries."""
    data = bytearray(data)
    struct.pack_into("<HH", data, data.rfind(b"PK\x05\x06") + 8, entries,
                     entries)
    return bytes(data)


def zip_with_folder_data(damage=None):
    """A folder entry d/ that carries data, stored, after a file. zipfile
    writes it as the file dX, whose name is then made the folder's in both
    headers. damage: "data" flips a byte of it, "signature" one of its local
    header's signature."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("f.txt", b"a file\n")
        z.writestr(zipfile.ZipInfo("dX", (2020, 1, 1, 0, 0, 0)),
                   b"data held by a folder\n")
    data = bytearray(out.getvalue().replace(b"dX", b"d/"))
    if damage == "data":
        data[data.index(b"data held") + 3] ^= 0x01
    elif damage == "signature":
        data[header_offsets(data, b"PK\x03\x04")[1] + 3] ^= 0x01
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
    "cpio, last header damaged": dict(
        make=lambda: damaged_cpio_size(2), suffix=".cpio",
        results=(DAMAGED,) * 3,
        text="damaged data at the end: Skipped 2482 bytes before the trailer",
        tested="1 of 3 entries failed", files=["a.txt", "b.txt"]),
    **{"%s cpio%s, whole" % (form, ", gzip" if packed else ""): dict(
        make=lambda form=form, packed=packed: (
            gzip.compress if packed else bytes)(cpio_bytes("-H", form)),
        suffix=".cpio" + (".gz" if packed else ""), results=(SUCCESS,) * 3,
        text="c.txt", files=["a.txt", "b.txt", "c.txt"])
       for form in ["odc", "newc", "bin"] for packed in [False, True]},
    "newc cpio, the first header, of the folder ., damaged": dict(
        make=lambda: damaged_newc_size([".", "a.txt", "b.txt", "c.txt"]),
        suffix=".cpio", results=(DAMAGED,) * 3,
        text="damaged data before a.txt: Skipped 112 bytes",
        tested="1 of 4 entries failed", files=["a.txt", "b.txt", "c.txt"]),
    "newc cpio, the first header, of a file, damaged": dict(
        make=lambda: damaged_newc_size(["a.txt", "b.txt", "c.txt"]),
        suffix=".cpio", results=(DAMAGED,) * 3,
        text="cannot read archive: damaged or cut-off data"),
    "tar, second header damaged": dict(
        make=lambda: damaged_tar_header(1), suffix=".tar",
        results=(DAMAGED,) * 3,
        text="damaged data before c.txt: Damaged tar archive",
        tested="1 of 3 entries failed", files=["a.txt", "c.txt"]),
    "zip64 end record alone, claiming 2^62 entries": dict(
        make=lambda: zip64_end(1 << 62), suffix=".zip",
        results=(DAMAGED,) * 3, text="central directory"),
    "zip64 end record alone, claiming 3 entries": dict(
        make=lambda: zip64_end(3), suffix=".zip",
        results=(DAMAGED,) * 3, text="central directory"),
    "zip64 end record alone, no entries": dict(
        make=lambda: zip64_end(0), suffix=".zip",
        results=(SUCCESS,) * 3, text=" 0 "),
    "zip64 directory outside the file": dict(
        make=lambda: zip64_end(1, 46, 1 << 40), suffix=".zip",
        results=(DAMAGED,) * 3, text="central directory"),
    "zip after a stub": dict(
        make=lambda: STUB + zip_bytes(), suffix=".zip",
        results=(SUCCESS,) * 3, text="c.txt",
        files=["a.txt", "b.txt", "c.txt"]),
    "zip after a stub, claiming 5 entries of 3": dict(
        make=lambda: claiming(STUB + zip_bytes(), 5), suffix=".zip",
        results=(DAMAGED,) * 3,
        text="damaged data at the end: the central directory claims 5 "
             "entries and holds 3",
        tested="1 of 4 entries failed", files=["a.txt", "b.txt", "c.txt"]),
    "zip64 after a stub, claiming 2^16 more entries than it holds": dict(
        make=lambda: as_zip64(zip_bytes(before=STUB), 3 + (1 << 16)),
        suffix=".zip", results=(DAMAGED,) * 3,
        text="the central directory claims 65539 entries and holds 3",
        tested="1 of 4 entries failed", files=["a.txt", "b.txt", "c.txt"]),
    "zip64 after a stub": dict(
        make=lambda: as_zip64(zip_bytes(before=STUB), 3), suffix=".zip",
        results=(SUCCESS,) * 3, text="c.txt",
        files=["a.txt", "b.txt", "c.txt"]),
    "zip64 end record after a stub, claiming 2^62 entries": dict(
        make=lambda: STUB + zip64_end(1 << 62, at=len(STUB)), suffix=".zip",
        results=(DAMAGED,) * 3,
        text="the central directory claims 4611686018427387904 entries "
             "and holds 0"),
    "zip folder that carries data": dict(
        make=zip_with_folder_data, suffix=".zip",
        results=(SUCCESS,) * 3, text="f.txt", files=["d", "f.txt"]),
    "zip folder whose data is damaged": dict(
        make=lambda: zip_with_folder_data("data"), suffix=".zip",
        results=(SUCCESS, DAMAGED, DAMAGED), text="d/: CRC failed",
        files=["f.txt"]),
    "zip folder whose local header is damaged": dict(
        make=lambda: zip_with_folder_data("signature"), suffix=".zip",
        results=(SUCCESS, DAMAGED, DAMAGED),
        text="d/: the entry's local header is missing or damaged",
        files=["f.txt"]),
    # libarchive gives a folder no data: it cannot be checked there.
    **{"zip folder that carries data%s, after a stub" % label: dict(
        make=lambda damage=damage: STUB + zip_with_folder_data(damage),
        suffix=".zip", results=(SUCCESS, UNSUPPORTED, UNSUPPORTED),
        text="d/: a folder that carries data", files=["f.txt"])
       for label, damage in [("", None), (", damaged", "data")]},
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
                    self.assertIn("Error: ", run.text)
                    self.assertIn(case["text"], run.text)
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
