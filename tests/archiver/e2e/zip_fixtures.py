"""Zip archives with the details the zip reader has to get right, written
at test time with Python's zipfile and byte patches where zipfile has no
switch: raw names without the UTF-8 flag, methods zipfile cannot write
(Deflate64 by the tests' own encoder),
directories that lie."""

import io
import lzma
import struct
import subprocess
import zipfile
import zlib

import deflate64_encoder


class RawName(zipfile.ZipInfo):
    """An entry whose name is stored as the given bytes, with the given
    general-purpose flags (zipfile otherwise writes UTF-8 and flags it)."""

    def __init__(self, raw, flag_bits=0, extra=b""):
        super().__init__(raw.decode("cp437"))
        self.raw = raw
        self.raw_flags = flag_bits
        self.extra = extra

    def _encodeFilenameFlags(self):
        return self.raw, self.raw_flags


def unicode_path_field(raw, name, crc=None):
    """Info-ZIP's Unicode Path extra field (0x7075) for a stored name."""
    crc = zlib.crc32(raw) if crc is None else crc
    body = b"\x01" + struct.pack("<I", crc) + name.encode()
    return struct.pack("<HH", 0x7075, len(body)) + body


def write_raw_names(path, entries):
    """entries: (raw name bytes, flag bits, extra, data)."""
    with zipfile.ZipFile(path, "w") as z:
        for raw, flags, extra, data in entries:
            z.writestr(RawName(raw, flags, extra), data)
    return path


def compressed(method, data):
    """data compressed the way a zip entry of that method holds it."""
    if method == 93:
        return subprocess.run(["zstd", "-q", "-c"], input=data,
                              capture_output=True, check=True).stdout
    if method == 95:
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    if method == 9:
        # A stored block in the middle, where the data is long enough.
        third = len(data) // 3
        return deflate64_encoder.compress(
            data, stored=(third, third + 4096) if third > 4096 else None)
    raise ValueError(method)


def write_with_method(path, entries):
    """entries: (name, method, data). Each entry is written stored with its
    data compressed by method, then its headers are patched to say so."""
    with zipfile.ZipFile(path, "w") as z:
        for name, method, data in entries:
            z.writestr(name, compressed(method, data) if method else data)
    archive = bytearray(_read(path))
    patch_methods(archive, {name: (method, data)
                            for name, method, data in entries if method})
    _write(path, bytes(archive))
    return path


def patch_methods(archive, methods):
    """Sets method, CRC and size in the local and central headers of the
    named entries; the stored bytes are already the compressed ones."""
    with zipfile.ZipFile(_Bytes(archive)) as z:
        infos = z.infolist()
    for info in infos:
        if info.filename not in methods:
            continue
        method, data = methods[info.filename]
        crc, size = zlib.crc32(data), len(data)
        local = info.header_offset
        struct.pack_into("<H", archive, local + 8, method)
        struct.pack_into("<I", archive, local + 14, crc)
        struct.pack_into("<I", archive, local + 22, size)
        central = _central_header(archive, info.filename)
        struct.pack_into("<H", archive, central + 10, method)
        struct.pack_into("<I", archive, central + 16, crc)
        struct.pack_into("<I", archive, central + 24, size)


def set_method(path, name, method):
    """Only the method number of one entry, in both headers."""
    archive = bytearray(_read(path))
    with zipfile.ZipFile(_Bytes(archive)) as z:
        local = z.getinfo(name).header_offset
    struct.pack_into("<H", archive, local + 8, method)
    struct.pack_into("<H", archive, _central_header(archive, name) + 10,
                     method)
    _write(path, bytes(archive))


def _central_header(archive, name):
    at = 0
    while True:
        at = archive.index(b"PK\x01\x02", at)
        length = struct.unpack_from("<H", archive, at + 28)[0]
        if archive[at + 46:at + 46 + length] == name.encode():
            return at
        at += 4


def _Bytes(data):
    return io.BytesIO(bytes(data))


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _directory_of(archive):
    end = archive.rindex(b"PK\x05\x06")
    start = archive.index(b"PK\x01\x02")
    return start, end


def _copies(record, count):
    """The central record of one entry, again and again under new names."""
    copies = b""
    for i in range(count):
        name = b"copy%03d.txt" % i
        old = struct.unpack_from("<H", record, 28)[0]
        copies += (record[:28] + struct.pack("<H", len(name)) + record[30:46]
                   + name + record[46 + old:])
    return copies


def overlapping(path, data, zip64, count=200):
    """A zip of one entry whose data a directory lists count times under
    other names. zip64: that directory is reached through a zip64 locator
    in front of an end record that points at the honest directory of one
    entry; otherwise the end record itself points at it."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("one.txt", data)
    archive = _read(path)
    start, end = _directory_of(archive)
    hostile = _copies(archive[start:end], count)
    if not zip64:
        end_record = (archive[end:end + 8]
                      + struct.pack("<HHII", count, count, len(hostile),
                                    start) + archive[end + 20:])
        _write(path, archive[:start] + hostile + end_record)
        return path
    directory_offset = len(archive)
    zip64_offset = directory_offset + len(hostile)
    zip64_end = (b"PK\x06\x06" + struct.pack("<QHHII", 44, 45, 45, 0, 0)
                 + struct.pack("<QQQQ", count, count, len(hostile),
                               directory_offset))
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, zip64_offset, 1)
    with open(path, "wb") as f:
        f.write(archive[:end] + hostile + zip64_end + locator + archive[end:])
    return path
