#!/usr/bin/env python3
"""Builds usage_text.cp932 from the UTF-8 pieces in this folder.

The pieces (NN-name.txt, LF line ends) are joined in name order, their
line ends turned into CR LF, and the whole encoded in code page 932; a
character that code page 932 cannot hold stops the build. With --check,
nothing is written and the exit status says whether the committed file
matches the pieces.
"""

import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
TARGET = HERE.parent / "usage_text.cp932"


def joined_pieces():
    """The text as one string with LF line ends; the Japanese man page is made from it too."""
    pieces = sorted(HERE.glob("[0-9][0-9]-*.txt"))
    return "".join(p.read_text(encoding="utf-8") for p in pieces)


def assemble():
    return joined_pieces().replace("\n", "\r\n").encode("cp932")


def main():
    data = assemble()
    if "--check" in sys.argv[1:]:
        if TARGET.read_bytes() != data:
            print(f"{TARGET} does not match its pieces; run {__file__}")
            return 1
        return 0
    TARGET.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
