"""Tables against what the text must show: column titles, row keys, cells.

A table is looked up among those that stand between two line indexes;
a cell spread over several lines of its row is read joined, without
blanks. A row key found on a row's second or later line means that a
rule is missing above it.
"""

from expected_entries import ANY_HEADER, Has, Named, Starts
from table_geometry import cells


def squeeze(text):
    return text.replace(" ", "")


def joined_cell(row, column):
    return "".join(squeeze(cells(line)[column]) for line in row
                   if column < len(cells(line)))


def key_matches(key, text):
    return key.matches(text) if isinstance(key, Named) else text == key


def first_cell(line):
    return cells(line)[0]


def header_split(table, titles):
    """(data rows, faults) when the first row holds the titles, else None."""
    rows = table.rows()
    if not rows:
        return None
    header = rows[0]
    want = [squeeze(t) for t in titles]
    for depth in range(1, len(header) + 1):
        if [joined_cell(header[:depth], c) for c in range(len(want))] != want:
            continue
        if depth == len(header):
            return rows[1:], []
        return [header[depth:]] + rows[1:], [
            (header[depth].number, "a rule must separate the header row from the rows below")]
    return None


def keyed_split(table, key, skip_header):
    """(data rows, faults) when some row is keyed by key, else None."""
    rows = table.rows()
    for i, row in enumerate(rows):
        if any(key_matches(key, first_cell(line)) for line in row):
            return (rows[i:] if skip_header else rows), []
    return None


def match_table(table, model):
    if model.titles is None:
        return keyed_split(table, model.keys[0], False)
    if model.titles == ANY_HEADER:
        return keyed_split(table, model.keys[0], True)
    return header_split(table, model.titles)


def split_merged_rows(rows, keys):
    """Splits rows where a key stands on a row's later line, with a fault there."""
    split, found = [], []
    for row in rows:
        start = 0
        for i, line in enumerate(row[1:], 1):
            if any(key_matches(k, first_cell(line)) for k in keys):
                found.append((line.number, "a rule must separate this row from the row above"))
                split.append(row[start:i])
                start = i
        split.append(row[start:])
    return split, found


def check_keys(table, rows, keys):
    """The data rows are keyed by keys, all of them and in order."""
    order = "rows are keyed " + ", ".join(keys) + " in this order"
    for row, key in zip(rows, keys):
        if not key_matches(key, first_cell(row[0])):
            return [(row[0].number, f"this row must be keyed {key}; {order}")]
    if len(rows) > len(keys):
        return [(rows[len(keys)][0].number, f"unexpected row; {order}")]
    if len(rows) < len(keys):
        return [(table.lines[-1].number, "rows missing: " + ", ".join(keys[len(rows):]))]
    return []


def cell_fits(want, got):
    if want is None:
        return True
    if isinstance(want, Has):
        return squeeze(want) in got
    if isinstance(want, Starts):
        return got.startswith(squeeze(want))
    return got == squeeze(want)


def check_rows(table, rows, model):
    rows, found = split_merged_rows(rows, model.keys)
    if model.keys:
        found += check_keys(table, rows, model.keys)
    for key, wanted in model.rows.items():
        row = next((r for r in rows if key_matches(key, first_cell(r[0]))), None)
        if row is None:
            continue
        for column, want in enumerate(wanted, 1):
            if not cell_fits(want, joined_cell(row, column)):
                found.append((row[0].number, f"row {key}: cell {column + 1} must "
                              f"{'hold' if isinstance(want, Has) else 'read'} '{want}'"))
    return found


def describe(model):
    if model.titles in (None, ANY_HEADER):
        return f"a table with the row {model.keys[0]}"
    return "a table with the column titles " + ", ".join(model.titles)


def check_table_specs(tables, specs, ranges, anchor):
    """Each model's table within its range (scope name -> (lo, hi), None for
    the whole block); faults of a missing table go to the anchor line."""
    found, used = [], set()
    for model in specs:
        lo, hi = ranges.get(model.scope, ranges[None])
        match = None
        for table in tables:
            if id(table) in used or not lo <= table.top.number < hi:
                continue
            match = match_table(table, model)
            if match is not None:
                used.add(id(table))
                break
        if match is None:
            found += missing_table(tables, model, used, (lo, hi), anchor)
            continue
        rows, faults = match
        found += faults + check_rows(table, rows, model)
    return found


def missing_table(tables, model, used, bounds, anchor):
    """Points at the likeliest table with wrong titles, else at the anchor."""
    lo, hi = bounds
    if model.titles not in (None, ANY_HEADER):
        for table in tables:
            rows = table.rows()
            if (id(table) not in used and lo <= table.top.number < hi and rows
                    and len(cells(rows[0][0])) == len(model.titles)):
                used.add(id(table))
                got = [joined_cell(rows[0], c) for c in range(len(model.titles))]
                return [(rows[0][0].number, "column titles must read "
                         + ", ".join(model.titles) + "; this table has " + ", ".join(got))]
    where = f" under {model.scope}" if model.scope else ""
    return [(anchor, f"missing {describe(model)}{where}")]
