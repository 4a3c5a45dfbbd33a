"""A small Deflate64 encoder for the tests, independent of the library's
decoder: greedy matches over a 64 KiB window, written in fixed-Huffman
blocks, with a stored block where asked. It uses what sets Deflate64
apart from Deflate: distances up to 65536 (codes 30 and 31) and length
code 285 with 16 extra bits (lengths up to 65538)."""

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
               35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                 8193, 12289, 16385, 24577, 32769, 49153]
DISTANCE_EXTRA = ([0, 0, 0, 0] + [code // 2 - 1 for code in range(4, 30)] +
                  [14, 14])
WINDOW = 65536
MAX_LENGTH = 65538


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.bits = 0
        self.count = 0

    def put(self, value, count):
        """count bits of value, lowest first."""
        self.bits |= value << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.bits & 0xFF)
            self.bits >>= 8
            self.count -= 8

    def put_code(self, code, length):
        """A Huffman code, its highest bit first."""
        self.put(int(format(code, "0%db" % length)[::-1], 2), length)

    def align(self):
        if self.count:
            self.put(0, 8 - self.count)

    def data(self):
        self.align()
        return bytes(self.out)


def fixed_literal(writer, symbol):
    if symbol < 144:
        writer.put_code(0x30 + symbol, 8)
    elif symbol < 256:
        writer.put_code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        writer.put_code(symbol - 256, 7)
    else:
        writer.put_code(0xC0 + symbol - 280, 8)


def code_of(value, bases, extras):
    for code in range(len(bases) - 1, -1, -1):
        if bases[code] <= value < bases[code] + (1 << extras[code]):
            return code
    raise ValueError(value)


def put_match(writer, length, distance):
    # Length code 285 takes every length from 3 with its 16 bits; codes
    # 257 to 284 are preferred where they fit, as an encoder would.
    code = 28 if length > 258 else code_of(length, LENGTH_BASE[:28],
                                           LENGTH_EXTRA[:28])
    fixed_literal(writer, 257 + code)
    writer.put(length - LENGTH_BASE[code], LENGTH_EXTRA[code])
    code = code_of(distance, DISTANCE_BASE, DISTANCE_EXTRA)
    writer.put_code(code, 5)
    writer.put(distance - DISTANCE_BASE[code], DISTANCE_EXTRA[code])


def match_length(data, at, candidate):
    limit = min(MAX_LENGTH, len(data) - at)
    length = 0
    while length < limit:
        step = min(256, limit - length)
        if data[candidate + length:candidate + length + step] == \
                data[at + length:at + length + step]:
            length += step
            continue
        while data[candidate + length] == data[at + length]:
            length += 1
        break
    return length


def tokens(data):
    """Literals (ints) and matches ((length, distance)), greedily."""
    heads = {}
    at = 0
    while at < len(data):
        key = data[at:at + 3]
        best = (0, 0)
        for candidate in reversed(heads.get(key, [])[-16:]):
            if at - candidate > WINDOW:
                continue
            length = match_length(data, at, candidate)
            if length > best[0]:
                best = (length, at - candidate)
        step = best[0] if best[0] >= 3 else 1
        for position in range(at, at + min(step, 64)):
            heads.setdefault(data[position:position + 3], []).append(position)
        if best[0] >= 3:
            yield best
        else:
            yield data[at]
        at += step


def blocks(data, tokens_per_block, stored):
    """("fixed", tokens) and ("stored", bytes) blocks in order; the bytes
    of stored (start, end) go into a stored block, and the bytes of a
    match that runs into or out of it become literals."""
    found, current = [], []
    position = 0
    for token in tokens(data):
        size = token[0] if isinstance(token, tuple) else 1
        if stored and position < stored[1] and position + size > stored[0]:
            for at in range(position, position + size):
                if at == stored[0]:
                    found += [("fixed", current),
                              ("stored", data[stored[0]:stored[1]])]
                    current = []
                elif not stored[0] <= at < stored[1]:
                    current.append(data[at])
        else:
            current.append(token)
        position += size
        if len(current) >= tokens_per_block:
            found.append(("fixed", current))
            current = []
    return found + [("fixed", current)]


def compress(data, tokens_per_block=4096, stored=None):
    """Deflate64 of data in fixed blocks of up to tokens_per_block tokens;
    stored: (start, end), bytes to write in a stored block instead."""
    writer = BitWriter()
    listed = blocks(data, tokens_per_block, stored)
    for index, (kind, content) in enumerate(listed):
        writer.put(1 if index == len(listed) - 1 else 0, 1)
        if kind == "stored":
            writer.put(0, 2)
            writer.align()
            writer.put(len(content), 16)
            writer.put(len(content) ^ 0xFFFF, 16)
            for byte in content:
                writer.put(byte, 8)
            continue
        writer.put(1, 2)
        for token in content:
            if isinstance(token, tuple):
                put_match(writer, *token)
            else:
                fixed_literal(writer, token)
        fixed_literal(writer, 256)
    return writer.data()
