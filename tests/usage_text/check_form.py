#!/usr/bin/env python3
"""Checks the form and layout of the usage text, a code page 932 file.

Usage: check_form.py FILE. Prints each fault as "LINE: message" (lines
count from 1, columns from 0) and exits 1 if there is any, 0 if none.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from layout_rules import (check_grammar, check_headings, check_labels,  # noqa: E402
                          check_spacing, check_widths)
from outline_rules import check_outline  # noqa: E402
from table_geometry import check_tables, find_tables  # noqa: E402
from text_lines import check_bytes, split_lines  # noqa: E402


def check_text(data):
    """All faults of the text, sorted by line."""
    found = check_bytes(data)
    lines, faults = split_lines(data)
    found += faults
    for check in (check_widths, check_spacing, check_headings, check_labels,
                  check_grammar, check_tables):
        found += check(lines)
    tables, _ = find_tables(lines)
    found += check_outline(lines, tables)
    return sorted(dict.fromkeys(found), key=lambda fault: fault[0])


def main(argv):
    if len(argv) != 2:
        print("usage: check_form.py FILE", file=sys.stderr)
        return 2
    try:
        data = pathlib.Path(argv[1]).read_bytes()
    except OSError as error:
        print(f"check_form.py: {error}", file=sys.stderr)
        return 2
    faults = check_text(data)
    for line, message in faults:
        print(f"{line}: {message}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
