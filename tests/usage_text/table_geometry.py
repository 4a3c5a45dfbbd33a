"""Tables drawn with box characters: finding them, their cells, their shape.

A table is a top border, rows of one or more lines, a rule between every
two rows and a bottom border. The junctions of the top border fix the
columns of every vertical rule and every junction below it.
"""

from dataclasses import dataclass

TOP, RULE, BOTTOM = "┌┬┐", "├┼┤", "└┴┘"
VERTICAL, HORIZONTAL = "│", "―"
WIDEST_TABLE = 70


def is_box_char(char):
    return "\u2500" <= char <= "\u257f"


@dataclass
class Table:
    lines: list

    @property
    def top(self):
        return self.lines[0]

    def rows(self):
        """The rows, header row included, each a list of lines."""
        rows, current = [], []
        for line in self.lines[1:]:
            if line.body.startswith(VERTICAL):
                current.append(line)
            elif current:
                rows.append(current)
                current = []
        if current:
            rows.append(current)
        return rows


def cells(line):
    """The texts of a table line's cells, stripped of blanks."""
    body = line.body.rstrip(" ")
    inner = body[1:-1] if body.endswith(VERTICAL) else body[1:]
    return [cell.strip(" ") for cell in inner.split(VERTICAL)]


def find_tables(lines):
    """The tables among the lines, and the table lines outside any table."""
    tables, found = [], []
    i = 0
    while i < len(lines):
        if lines[i].body.startswith(TOP[0]):
            end = table_end(lines, i)
            if not lines[end - 1].body.startswith(BOTTOM[0]):
                found.append((lines[end - 1].number,
                              f"table has no bottom border {BOTTOM[0]}…{BOTTOM[2]}"))
            tables.append(Table(lines[i:end]))
            i = end
            continue
        if any(is_box_char(c) for c in lines[i].text):
            found.append((lines[i].number,
                          "box-drawing character outside a table (no top border above)"))
        i += 1
    return tables, found


def table_end(lines, start):
    end = start + 1
    while end < len(lines) and lines[end].body[:1] in (VERTICAL, RULE[0]):
        end += 1
    if end < len(lines) and lines[end].body.startswith(BOTTOM[0]):
        end += 1
    return end


def check_table(table):
    """Borders, rules, equal widths, aligned junctions, a rule between rows."""
    top = table.top
    junctions, fault = border_junctions(top, TOP)
    if fault:
        return [(top.number, fault)]
    found = []
    if top.width > WIDEST_TABLE:
        found.append((top.number, f"table reaches column {top.width}; tables fit "
                      f"in {WIDEST_TABLE} columns, indentation included"))
    previous = "top"
    for line in table.lines[1:]:
        kind = line_kind(line)
        if kind != "row" and previous != "row":
            found.append((line.number, "empty row: no row between two rules"))
        found += check_table_line(line, kind, top, junctions)
        previous = kind
    return found


def line_kind(line):
    return {RULE[0]: "rule", BOTTOM[0]: "bottom"}.get(line.body[:1], "row")


def check_table_line(line, kind, top, junctions):
    if line.indent != top.indent:
        return [(line.number, f"table line starts at column {line.indent}; "
                 f"its top border at column {top.indent}")]
    if line.width != top.width:
        return [(line.number, f"table line is {line.width} columns wide; "
                 f"its top border is {top.width}")]
    if kind == "row":
        return check_row(line, junctions)
    got, fault = border_junctions(line, RULE if kind == "rule" else BOTTOM)
    if fault:
        return [(line.number, fault)]
    if got != junctions:
        return [(line.number, f"junctions at columns {got} do not line up with "
                 f"the top border's {junctions}")]
    return []


def border_junctions(line, kinds):
    """The columns of a border's junctions, or (None, fault)."""
    first, middle, last = kinds
    chars = list(line.columns())[line.indent:]
    junctions = []
    for i, (column, char) in enumerate(chars):
        expected = first if i == 0 else last if i == len(chars) - 1 else None
        if char == expected or (expected is None and char == middle):
            junctions.append(column)
        elif expected is not None or char != HORIZONTAL:
            want = expected or f"{HORIZONTAL} or {middle}"
            return None, f"column {column}: '{char}' in a border where {want} belongs"
    for left, right in zip(junctions, junctions[1:]):
        if right - left < 4:
            return None, f"column {left}: a table column without width"
    return junctions, None


def check_row(line, junctions):
    rules = [column for column, char in line.columns() if char == VERTICAL]
    strays = [(column, char) for column, char in line.columns()
              if is_box_char(char) and char != VERTICAL]
    if strays:
        column, char = strays[0]
        return [(line.number, f"column {column}: '{char}' inside a row")]
    if rules != junctions:
        return [(line.number, f"vertical rules at columns {rules} do not line up "
                 f"with the top border's junctions {junctions}")]
    return check_cell_padding(line, junctions)


def check_cell_padding(line, junctions):
    """House style: a cell's text begins one blank after its left rule."""
    chars = dict(line.columns())
    for column in junctions[:-1]:
        if chars.get(column + 2) != " ":
            return [(line.number, f"column {column + 2}: a cell's text begins "
                     "one blank after the vertical rule")]
    return []


def check_tables(lines):
    """Every table's geometry, and the blank lines around each table."""
    tables, found = find_tables(lines)
    index = {line.number: i for i, line in enumerate(lines)}
    for table in tables:
        found += check_table(table)
        first, last = index[table.top.number], index[table.lines[-1].number]
        if first > 0 and not lines[first - 1].blank:
            found.append((table.top.number, "a blank line must precede a table"))
        if last + 1 < len(lines) and not lines[last + 1].blank:
            found.append((table.lines[-1].number, "a blank line must follow a table"))
    return found
