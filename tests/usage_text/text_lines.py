"""The usage text as lines of characters with their column widths.

Columns count from 0, as the indentation does. The byte checks work on
the raw file; everything else works on Line objects, so that a fault in
the bytes still leaves the rest checkable: a lone LF still ends a line,
and a byte that is not code page 932 is kept as a "?" of its width.
"""

from dataclasses import dataclass

CR, LF = 0x0D, 0x0A


@dataclass
class Line:
    """One line of the text, without its line end; number is 1-based."""

    number: int
    text: str
    widths: list

    @property
    def width(self):
        return sum(self.widths)

    @property
    def indent(self):
        return len(self.text) - len(self.text.lstrip(" "))

    @property
    def body(self):
        return self.text[self.indent:]

    @property
    def blank(self):
        return self.text == ""

    def column_of(self, index):
        """The column at which the character at index starts."""
        return sum(self.widths[:index])

    def columns(self):
        """Yields (column, character) for each character."""
        column = 0
        for char, width in zip(self.text, self.widths):
            yield column, char
            column += width


def check_bytes(data):
    """Line ends, control bytes and the ending CR LF CR LF."""
    found = []
    line = 1
    for pos, byte in enumerate(data):
        if byte == LF:
            if pos == 0 or data[pos - 1] != CR:
                found.append((line, "LF without CR"))
            line += 1
        elif byte == CR:
            if data[pos + 1:pos + 2] != b"\n":
                found.append((line, "CR without LF"))
        elif byte == 0:
            found.append((line, "NUL byte"))
        elif byte < 0x20 or byte == 0x7F:
            found.append((line, f"control byte 0x{byte:02X}"))
    if not data.endswith(b"\r\n\r\n"):
        found.append((max(line - 1, 1) if data.endswith(b"\n") else line,
                      "the text must end with CR LF CR LF (an empty last line)"))
    return found


def split_lines(data):
    """Decodes the text into Lines, with the faults of its characters."""
    raws = data.split(b"\n")
    if data.endswith(b"\n"):
        raws.pop()
    lines, found = [], []
    for number, raw in enumerate(raws, 1):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        line, faults = decode_line(number, raw)
        lines.append(line)
        found += faults
    return lines, found


def is_lead(byte):
    return 0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC


def is_trail(byte):
    return 0x40 <= byte <= 0xFC and byte != 0x7F


def decode_line(number, raw):
    chars, widths, found = [], [], []
    pos = 0
    while pos < len(raw):
        char, size, fault = decode_char(raw, pos)
        if fault:
            found.append((number, f"column {sum(widths)}: {fault}"))
        chars.append(char)
        widths.append(size)
        pos += size
    return Line(number, "".join(chars), widths), found


def decode_char(raw, pos):
    """Returns (character, byte count, fault or None); width = byte count."""
    byte = raw[pos]
    if byte < 0x80:
        return chr(byte), 1, None
    if 0xA1 <= byte <= 0xDF:
        return "?", 1, f"half-width katakana byte 0x{byte:02X}"
    if not is_lead(byte):
        return "?", 1, f"byte 0x{byte:02X} is not code page 932"
    if pos + 1 >= len(raw) or not is_trail(raw[pos + 1]):
        return "?", 1, f"lead byte 0x{byte:02X} without its second byte"
    pair = raw[pos:pos + 2]
    try:
        char = pair.decode("cp932")
    except UnicodeDecodeError:
        return "?", 2, f"bytes {pair.hex(' ').upper()} are no code page 932 character"
    if 0xE000 <= ord(char) <= 0xF8FF:
        return "?", 2, f"bytes {pair.hex(' ').upper()} are a user-defined character"
    return char, 2, None
