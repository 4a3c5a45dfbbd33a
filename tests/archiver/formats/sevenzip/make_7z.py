"""An independent generator of 7z archives for the tests, written from the
container's layout: folders of chained coders (LZMA, LZMA2 and the branch
filters through Python's lzma module or the xz tool, Deflate and BZip2
through zlib and bz2, BCJ2 with its own range coder here, AES-256 through
the `cryptography` package), plain or encoded and encrypted headers. None of the allowed tools writes encrypted 7z."""
import bz2
import functools
import hashlib
import lzma
import os
import struct
import subprocess
import zlib
from dataclasses import dataclass, field

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

METHOD_IDS = {
    "copy": b"\x00", "lzma": b"\x03\x01\x01", "lzma2": b"\x21",
    "delta": b"\x03", "x86": b"\x03\x03\x01\x03", "ppc": b"\x03\x03\x02\x05",
    "ia64": b"\x03\x03\x04\x01", "arm": b"\x03\x03\x05\x01",
    "armthumb": b"\x03\x03\x07\x01", "sparc": b"\x03\x03\x08\x05",
    "arm64": b"\x0a", "aes": b"\x06\xf1\x07\x01", "bcj2": b"\x03\x03\x01\x1b",
    "deflate": b"\x04\x01\x08", "bzip2": b"\x04\x02\x02",
    "ppmd": b"\x03\x04\x01", "deflate64": b"\x04\x01\x09",
}
LZMA_FILTERS = {
    "x86": lzma.FILTER_X86, "ppc": lzma.FILTER_POWERPC,
    "ia64": lzma.FILTER_IA64, "arm": lzma.FILTER_ARM,
    "armthumb": lzma.FILTER_ARMTHUMB, "sparc": lzma.FILTER_SPARC,
}


def number(value):
    """The header's variable-length number."""
    for extra in range(9):
        if extra == 8 or value < 1 << (7 * (extra + 1)):
            break
    high = 0 if extra == 8 else value >> (8 * extra)
    return bytes([(0xFF00 >> extra) & 0xFF | high]) + \
        (value & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")


def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, flag in enumerate(flags):
        if flag:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


@functools.lru_cache
def aes_key(password, power, salt):
    """SHA-256 over 2^power rounds of salt, password and the round's 8-byte
    count, hashed 2^16 rounds at a time: the low two bytes of the count
    run through a block built once, the higher ones are set per block."""
    prefix = salt + password.encode("utf-16-le")
    unit, step = len(prefix) + 8, min(1 << power, 1 << 16)
    block = bytearray(b"".join(prefix + i.to_bytes(8, "little")
                               for i in range(step)))
    h = hashlib.sha256()
    for high in range((1 << power) // step):
        for byte in range(2, 8):
            block[len(prefix) + byte::unit] = \
                bytes([high >> (8 * (byte - 2)) & 0xFF]) * step
        h.update(block)
    return h.digest()


@dataclass
class Coder:
    method: str
    properties: bytes = b""
    streams: tuple = (1, 1)  # in, out


@dataclass
class Folder:
    coders: list
    bind_pairs: list  # (in index, out index)
    packed_streams: list  # in indexes, in the order of `packed`
    unpack_sizes: list
    packed: list  # bytes of each packed stream
    crc: int | None = None

    def record(self):
        out = number(len(self.coders))
        for coder in self.coders:
            flags = len(METHOD_IDS[coder.method])
            if coder.streams != (1, 1):
                flags |= 0x10
            if coder.properties:
                flags |= 0x20
            out += bytes([flags]) + METHOD_IDS[coder.method]
            if coder.streams != (1, 1):
                out += number(coder.streams[0]) + number(coder.streams[1])
            if coder.properties:
                out += number(len(coder.properties)) + coder.properties
        for pair in self.bind_pairs:
            out += number(pair[0]) + number(pair[1])
        if len(self.packed_streams) > 1:
            out += b"".join(number(i) for i in self.packed_streams)
        return out


def _encode_one(method, data, password, power, salt=None):
    """(coder, encoded bytes) for one single-stream coder; AES takes a
    fresh salt unless one is given."""
    if method == "copy":
        return Coder("copy"), data
    if method in ("lzma", "lzma2"):
        lzma_filter = {"id": lzma.FILTER_LZMA1 if method == "lzma" else lzma.FILTER_LZMA2,
                "preset": 6, "dict_size": 1 << 20}
        packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[lzma_filter])
        return Coder(method, lzma._encode_filter_properties(lzma_filter)), packed
    if method == "deflate":
        deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
        return Coder("deflate"), deflater.compress(data) + deflater.flush()
    if method == "bzip2":
        # Two streams one after the other, as a coder may hold them.
        half = len(data) // 2
        return Coder("bzip2"), bz2.compress(data[:half]) + \
            bz2.compress(data[half:])
    if method == "aes":
        salt, iv = salt or os.urandom(8), os.urandom(16)
        key = aes_key(password, power, salt)
        padded = data + bytes(-len(data) % 16)
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        properties = bytes([0xC0 | power, (len(salt) - 1) << 4 | (len(iv) - 1)])
        return Coder("aes", properties + salt + iv), \
            encryptor.update(padded) + encryptor.finalize()
    raise ValueError(method)


def filter_then_lzma2(method, data):
    """A branch filter or Delta with LZMA2 behind it, as two coders."""
    if method == "arm64":
        # Python's lzma lacks ARM64; the xz tool has it.
        packed = subprocess.run(
            ["xz", "--format=raw", "--arm64", "--lzma2=preset=6,dict=1MiB",
             "-c"], input=data, capture_output=True, check=True).stdout
        properties = b""
    else:
        lzma_filter = ({"id": lzma.FILTER_DELTA, "dist": 4} if method == "delta"
                else {"id": LZMA_FILTERS[method]})
        packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
            lzma_filter, {"id": lzma.FILTER_LZMA2, "preset": 6, "dict_size": 1 << 20}])
        properties = lzma._encode_filter_properties(lzma_filter)
    lzma2 = {"id": lzma.FILTER_LZMA2, "dict_size": 1 << 20}
    return [Coder(method, properties),
            Coder("lzma2", lzma._encode_filter_properties(lzma2))], packed


def chain_folder(methods, data, password=None, power=6, salt=None):
    """A folder of single-stream coders, the first giving the data; each
    further one packs the one before. A filter name takes LZMA2 with it."""
    coders, sizes, current = [], [], data
    for method in methods:
        sizes.append(len(current))
        if method in LZMA_FILTERS or method in ("delta", "arm64"):
            pair, current = filter_then_lzma2(method, current)
            coders += pair
            sizes.append(sizes[-1])
        else:
            coder, current = _encode_one(method, current, password, power,
                                         salt)
            coders.append(coder)
    pairs = [(i, i + 1) for i in range(len(coders) - 1)]
    return Folder(coders, pairs, [len(coders) - 1], sizes, [current])


def lzma2_blocks(data, block, dict_size=1 << 16):
    """LZMA2 as writers that reset the dictionary at every block write it:
    each block compressed on its own, the blocks' chunks joined, without
    their end markers, behind one end marker."""
    lzma2 = {"id": lzma.FILTER_LZMA2, "preset": 0, "dict_size": dict_size}
    return b"".join(
        lzma.compress(data[i:i + block], format=lzma.FORMAT_RAW,
                      filters=[lzma2])[:-1]
        for i in range(0, len(data), block)) + b"\x00"


def lzma2_blocks_folder(data, block, method=None):
    """A folder of LZMA2 reset at every block (lzma2_blocks), behind a
    branch filter or Delta where one is named."""
    lzma2 = {"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}
    coder = Coder("lzma2", lzma._encode_filter_properties(lzma2))
    if method is None:
        return Folder([coder], [], [0], [len(data)],
                      [lzma2_blocks(data, block)])
    chosen = ({"id": lzma.FILTER_DELTA, "dist": 4} if method == "delta"
              else {"id": LZMA_FILTERS[method]})
    # The filtered bytes: the filter with LZMA2, then LZMA2 undone alone.
    both = lzma.compress(data, format=lzma.FORMAT_RAW,
                         filters=[chosen, {**lzma2, "preset": 0}])
    filtered = lzma.decompress(both, format=lzma.FORMAT_RAW, filters=[lzma2])
    return Folder([Coder(method, lzma._encode_filter_properties(chosen)),
                   coder], [(0, 1)], [1], [len(data), len(data)],
                  [lzma2_blocks(filtered, block)])


class RangeEncoder:
    """The binary range coder BCJ2 uses for its decisions."""

    def __init__(self):
        self.low, self.range, self.cache, self.cache_size = 0, 0xFFFFFFFF, 0, 1
        self.out = bytearray()

    def encode(self, probabilities, index, bit):
        bound = (self.range >> 11) * probabilities[index]
        if bit:
            self.low += bound
            self.range -= bound
            probabilities[index] -= probabilities[index] >> 5
        else:
            self.range = bound
            probabilities[index] += (2048 - probabilities[index]) >> 5
        while self.range < 1 << 24:
            self.range = (self.range << 8) & 0xFFFFFFFF
            self.shift_low()

    def shift_low(self):
        if self.low < 0xFF000000 or self.low >= 1 << 32:
            carry = self.low >> 32
            temp = self.cache
            while True:
                self.out.append((temp + carry) & 0xFF)
                temp = 0xFF
                self.cache_size -= 1
                if self.cache_size == 0:
                    break
            self.cache = (self.low >> 24) & 0xFF
        self.cache_size += 1
        self.low = (self.low & 0x00FFFFFF) << 8

    def finish(self):
        for _ in range(5):
            self.shift_low()
        return bytes(self.out)


def bcj2_encode(data):
    """(main, call, jump, range-coded flags): every branch with its four
    address bytes inside the data is converted to an absolute address."""
    main, call, jump = bytearray(), bytearray(), bytearray()
    probabilities = [1024] * 258
    rc = RangeEncoder()
    previous, i = 0, 0
    while i < len(data):
        byte = data[i]
        main.append(byte)
        i += 1
        is_branch = (byte & 0xFE) == 0xE8 or (previous == 0x0F and
                                              (byte & 0xF0) == 0x80)
        if not is_branch or i == len(data):
            previous = byte
            continue
        index = previous if byte == 0xE8 else 256 if byte == 0xE9 else 257
        convert = i + 4 <= len(data)
        rc.encode(probabilities, index, convert)
        if not convert:
            previous = byte
            continue
        relative = struct.unpack_from("<I", data, i)[0]
        absolute = (relative + i + 4) & 0xFFFFFFFF
        (call if byte == 0xE8 else jump).extend(struct.pack(">I", absolute))
        previous = data[i + 3]
        i += 4
    return bytes(main), bytes(call), bytes(jump), rc.finish()


def bcj2_folder(data):
    """BCJ2 behind three LZMA coders for its jump, call and main streams,
    its flags stored as they are: a layout that writers use and that
    libarchive reads too, so its output checks this encoder."""
    main, call, jump, flags = bcj2_encode(data)
    lzma_filter = {"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 20}
    properties = lzma._encode_filter_properties(lzma_filter)
    pack = lambda s: lzma.compress(s, format=lzma.FORMAT_RAW, filters=[lzma_filter])
    coders = [Coder("lzma", properties) for _ in range(3)]
    coders.append(Coder("bcj2", b"", (4, 1)))
    # In streams: LZMA 0-2, BCJ2 3-6 (main, call, jump, flags).
    # Out streams: LZMA 0 (jump), 1 (call), 2 (main), BCJ2 3.
    return Folder(coders, [(5, 0), (4, 1), (3, 2)], [2, 6, 1, 0],
                  [len(jump), len(call), len(main), len(data)],
                  [pack(main), flags, pack(call), pack(jump)])


@dataclass
class Entry:
    name: str
    data: bytes | None = None  # None: a folder
    mode: int | None = None
    mtime: int = 133_000_000_000_000_000
    ctime: int | None = None  # stored only when some entry has one
    atime: int | None = None
    anti: bool = False
    # The stored attributes whole, in place of those of its kind and mode.
    attributes: int | None = None
    # An entry without data stored as an empty file; None: unless a folder.
    empty_file: bool | None = None


@dataclass
class Archive:
    entries: list
    folders: list = field(default_factory=list)  # folder per data entry group
    substreams: list = field(default_factory=list)  # counts per folder


def streams_info(pack_pos, folders, substream_sizes=None, crcs=None):
    packed = [p for f in folders for p in f.packed]
    out = b"\x06" + number(pack_pos) + number(len(packed)) + b"\x09"
    out += b"".join(number(len(p)) for p in packed) + b"\x00"
    out += b"\x07\x0b" + number(len(folders)) + b"\x00"
    out += b"".join(f.record() for f in folders)
    out += b"\x0c" + b"".join(number(s) for f in folders for s in f.unpack_sizes)
    if any(f.crc is not None for f in folders):
        out += b"\x0a\x01" + b"".join(struct.pack("<I", f.crc) for f in folders)
    out += b"\x00"
    if substream_sizes is not None:
        out += b"\x08\x0d" + b"".join(number(len(s)) for s in substream_sizes)
        out += b"\x09" + b"".join(number(x) for s in substream_sizes
                                  for x in s[:-1])
        out += b"\x0a\x01" + b"".join(struct.pack("<I", c) for c in crcs)
        out += b"\x00"
    return out + b"\x00"


def prop(pid, body):
    """A file property: its id, its size and its bytes."""
    return bytes([pid]) + number(len(body)) + body


def files_info(entries):
    with_data = [e.data is not None and len(e.data) > 0 for e in entries]
    empty = [not d for d in with_data]
    out = number(len(entries))
    if any(empty):
        out += prop(0x0E, bits(empty))
        empties = [e for e, d in zip(entries, with_data) if not d]
        out += prop(0x0F, bits([e.data is not None if e.empty_file is None
                                else e.empty_file for e in empties]))
        if any(e.anti for e in empties):
            out += prop(0x10, bits([e.anti for e in empties]))
    names = b"".join(e.name.encode("utf-16-le") + b"\0\0" for e in entries)
    out += prop(0x11, b"\x00" + names)
    out += prop(0x19, bytes(3))  # padding, to be skipped
    out += prop(0x14, b"\x01\x00" + b"".join(struct.pack("<Q", e.mtime)
                                            for e in entries))
    for pid, name in ((0x12, "ctime"), (0x13, "atime")):
        times = [getattr(e, name) for e in entries]
        if any(t is not None for t in times):
            out += prop(pid, b"\x00" + bits([t is not None for t in times]) +
                        b"\x00" + b"".join(struct.pack("<Q", t)
                                           for t in times if t is not None))
    attributes = []
    for e in entries:
        mode = e.mode if e.mode is not None else (
            0o040755 if e.data is None else 0o100644)
        attributes.append(e.attributes if e.attributes is not None else
                          (0x10 if e.data is None else 0x20) | 0x8000 |
                          mode << 16)
    out += prop(0x15, b"\x01\x00" + b"".join(struct.pack("<I", a)
                                            for a in attributes))
    return out + b"\x00"


def write(path, entries, make_folder, solid=True, header_methods=None,
          password=None, power=6, edit_header=None, map_folders=map):
    """Writes the entries; make_folder(data) gives the Folder for a group
    of file data (all files at once when solid), map_folders applies it to
    every group (a pool's map, say). header_methods packs the header (e.g.
    ["lzma", "aes"]); None leaves it plain. edit_header, given the plain
    header's bytes, returns the bytes to store instead."""
    groups = [[e for e in entries if e.data]]
    if not solid:
        groups = [[e] for e in entries if e.data]
    groups = [g for g in groups if g]
    folders = list(map_folders(make_folder,
                               [b"".join(e.data for e in g) for g in groups]))
    sizes = [[len(e.data) for e in g] for g in groups]
    crcs = [zlib.crc32(e.data) for g in groups for e in g]
    body = b"".join(p for f in folders for p in f.packed)
    header = b"\x01"
    if folders:
        header += b"\x04" + streams_info(0, folders, sizes, crcs)
    header += b"\x05" + files_info(entries) + b"\x00"
    if edit_header:
        header = edit_header(header)
    if header_methods:
        folder = chain_folder(header_methods, header, password, power)
        folder.crc = zlib.crc32(header)
        pack_pos = len(body)
        body += b"".join(folder.packed)
        header = b"\x17" + streams_info(pack_pos, [folder])
    write_raw(path, body, header)


def write_raw(path, body, header):
    """The start header, then the packed streams and the header block."""
    start = struct.pack("<QQI", len(body), len(header), zlib.crc32(header))
    with open(path, "wb") as out:
        out.write(b"7z\xbc\xaf\x27\x1c\x00\x04" +
                  struct.pack("<I", zlib.crc32(start)) + start + body + header)
