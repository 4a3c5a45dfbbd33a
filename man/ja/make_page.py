#!/usr/bin/env python3
"""Writes the Japanese man page qh(1), in UTF-8, from the usage text's pieces.

Usage: make_page.py VERSION OUTPUT

The page's reference is the usage text itself, line for line, so the two
cannot drift apart: section headings become .SH and entry headings .SS
(the formatter sets them off, so their "=" rules and "￣" underlines are
left out); every other line stands in a no-fill block with its own
blanks, two columns less indented, since the page indents every block.
Two things differ from the text qh prints. Its tables are drawn in ASCII,
since a UTF-8 terminal shows the box-drawing characters and U+2015 one
column wide where code page 932 gives them two: each junction becomes
"+", each U+2015 "--", each vertical "|", and every cell is padded to
its column by display width. And the Linux notes of page_parts.py stand
after the blocks they belong to. The page's own sections come from
page_parts.py too.
"""

import pathlib
import re
import sys
import unicodedata

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "frontend" / "usage_text"))
sys.path.insert(0, str(HERE))
from assemble import joined_pieces  # noqa: E402
import page_parts  # noqa: E402

# Characters that roff would take as escapes or turn into typographic ones.
ESCAPES = {"\\": r"\(rs", "-": r"\-", "'": r"\(aq", "`": r"\(ga", "^": r"\(ha",
           "~": r"\(ti"}
# Every body line of the text is indented at least this far.
BODY_OUTDENT = 2
UNDERLINE = "  ￣"
JUNCTIONS, HORIZONTAL, VERTICAL = "┌┬┐├┼┤└┴┘", "―", "│"


def roff_text(text):
    out = "".join(ESCAPES.get(c, c) for c in text)
    return "\\&" + out if out.startswith(".") else out


def display_width(text):
    """Columns on a terminal: East Asian wide and fullwidth characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def indent(line):
    return len(line) - len(line.lstrip(" "))


def ascii_border(body):
    return "".join("+" if c in JUNCTIONS else "--" for c in body)


def ascii_row(body, widths):
    cells = body.rstrip(" ").split(VERTICAL)[1:-1]
    if len(cells) != len(widths):
        raise ValueError(f"table row without {len(widths)} cells: {body}")
    out = "|"
    for cell, width in zip(cells, widths):
        cell = cell.rstrip(" ")
        if display_width(cell) > width:
            raise ValueError(f"cell wider than its column: {body}")
        out += cell + " " * (width - display_width(cell)) + "|"
    return out


def ascii_tables(lines):
    """The lines with every table drawn in ASCII; the columns' widths
    (two per U+2015) come from each table's top border."""
    out, widths = [], []
    for line in lines:
        body = line.lstrip(" ")
        if body[:1] == JUNCTIONS[0]:
            widths = [2 * len(run) for run in re.findall(HORIZONTAL + "+", body)]
        if body[:1] in JUNCTIONS:
            body = ascii_border(body)
        elif body[:1] == VERTICAL:
            body = ascii_row(body, widths)
        out.append(" " * indent(line) + body)
    return out


def block_end(lines, i):
    """The end of the block that line i begins: the lines after it that are
    blank or indented deeper, less the blank lines at its end."""
    end = i + 1
    while end < len(lines) and (lines[end] == "" or indent(lines[end]) > indent(lines[i])):
        end += 1
    while lines[end - 1] == "":
        end -= 1
    return end


def with_notes(lines, notes):
    """The lines with each note set after the block of its anchor line."""
    out = list(lines)
    for anchor, note in notes:
        found = [i for i, line in enumerate(out) if line == anchor]
        if len(found) != 1:
            raise ValueError(f"note anchor found {len(found)} times: {anchor!r}")
        margin = " " * (indent(anchor) + 2)
        end = block_end(out, found[0])
        out[end:end] = [""] + [margin + line for line in note.strip("\n").split("\n")]
    return out


def is_section_heading(lines, i):
    return (re.match(r"\d\. \S", lines[i]) is not None and i + 1 < len(lines)
            and lines[i + 1] != "" and set(lines[i + 1]) == {"="})


def is_entry_heading(lines, i):
    return (lines[i].startswith("  ") and not lines[i].startswith("   ")
            and i + 1 < len(lines) and lines[i + 1].startswith(UNDERLINE))


def no_fill_block(body):
    while body and body[0] == "":
        body.pop(0)
    while body and body[-1] == "":
        body.pop()
    if not body:
        return []
    return [".nf", *(roff_text(line[BODY_OUTDENT:]) for line in body), ".fi"]


def reference(lines):
    """The roff lines of the text; the header line opens the first block."""
    out, body, i = [], ["  " + lines[0]], 1
    while i < len(lines):
        heading = None
        if is_section_heading(lines, i):
            heading = ".SH"
        elif is_entry_heading(lines, i):
            heading = ".SS"
        if heading is None:
            if lines[i] and not lines[i].startswith(" " * BODY_OUTDENT):
                raise ValueError(f"line {i + 1} is indented less than a body line")
            body.append(lines[i])
            i += 1
            continue
        out += no_fill_block(body)
        body = []
        out.append(f'{heading} "{roff_text(lines[i].strip())}"')
        i += 2
    return out + no_fill_block(body)


def own_sections(sections):
    out = []
    for heading, text in sections:
        out += [f'.SH "{heading}"', ".nf",
                *(roff_text(line) for line in text.strip("\n").split("\n")), ".fi"]
    return out


def page(version):
    lines = ascii_tables(with_notes(joined_pieces().split("\n"), page_parts.NOTES))
    head = [f'.TH QH 1 {page_parts.DATE} "qh {version}" "QH"',
            ".SH 名前", "qh \\- " + roff_text(page_parts.NAME),
            ".SH 書式", ".B qh",
            '.RI [ command " [" switch "...] " archive_name " [" base_dir "] [" arguments ...]]']
    tail = [".SH 関連項目", ".BR bsdtar (1),", ".BR zip (1),", ".BR unzip (1),",
            ".BR iconv (1)"]
    return "\n".join(head + own_sections(page_parts.BEFORE_REFERENCE)
                     + [".SH コマンド言語"] + reference(lines)
                     + own_sections(page_parts.AFTER_REFERENCE) + tail) + "\n"


def main(argv):
    if len(argv) != 3:
        print("usage: make_page.py VERSION OUTPUT", file=sys.stderr)
        return 2
    pathlib.Path(argv[2]).write_text(page(argv[1]), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
