#!/usr/bin/env python3
"""Writes the Japanese man page qh(1), in UTF-8, from the usage text's pieces.

Usage: make_page.py VERSION OUTPUT

The page's reference is the usage text itself, line for line, so the two
cannot drift apart: section headings become .SH and entry headings .SS
(the formatter sets them off, so their "=" rules and "￣" underlines are
left out); every other line stands in a no-fill block with its own
blanks, two columns less indented, since the page indents every block.
"""

import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "frontend" / "usage_text"))
from assemble import joined_pieces  # noqa: E402

# Characters that roff would take as escapes or turn into typographic ones.
ESCAPES = {"\\": r"\(rs", "-": r"\-", "'": r"\(aq", "`": r"\(ga", "^": r"\(ha",
           "~": r"\(ti"}
# Every body line of the text is indented at least this far.
BODY_OUTDENT = 2
UNDERLINE = "  ￣"

# roff cannot break Japanese lines, so the page's own prose is set without
# filling too, in lines broken by hand.
INTRO = r""".TH QH 1 "" "qh {version}" "QH"
.SH 名前
qh \- 書庫操作ライブラリ 7\-zip32 のコマンドライン・フロントエンド
.SH 書式
.B qh
.RI [ command " [" switch "...] " archive_name " [" arguments ...]]
.SH 説明
.nf
qh は書庫操作ライブラリ lib7\-zip32.so を読み込み、引数をそのまま
ライブラリに渡して、ライブラリが返した結果の番号と報告を出力します。
終了ステータスはライブラリの結果です。

引数を付けずに起動すると、ライブラリのコマンド言語の説明を
コードページ 932 (CP932) で出力します。このページのここから後は、
その説明と同じものです。UTF\-8 の端末では次のようにして読みます。

  qh | iconv \-f cp932 \-t utf\-8

Linux のシェルから使うときは、"\(rs"、"*"、"?" を含む名前を
引用符で囲みます。Linux での違いは英語のページ (LANG=C man qh) に
あります。
.fi
"""

OUTRO = r""".SH 関連項目
.BR iconv (1)
"""


def roff_text(text):
    out = "".join(ESCAPES.get(c, c) for c in text)
    return "\\&" + out if out.startswith(".") else out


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


def page(version):
    lines = joined_pieces().split("\n")
    return (INTRO.format(version=version) + ".PP\n" + "\n".join(reference(lines))
            + "\n" + OUTRO)


def main(argv):
    if len(argv) != 3:
        print("usage: make_page.py VERSION OUTPUT", file=sys.stderr)
        return 2
    pathlib.Path(argv[2]).write_text(page(argv[1]), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
