"""Rules of layout that hold line by line, wherever a line stands.

Each check takes the list of Lines (the whole text or a fragment of it)
and returns (line number, message) pairs.
"""

import re

WIDEST_LINE = 71
DEEPEST_INDENT = 12
GRAMMAR_INDENT = 12
LABEL_INDENT = 4
BODY_INDENT = 6
UNDERLINE = "￣"

LONE_LABELS = ("パラメータ", "例:", "このコマンドと共に使用できるスイッチ。",
               "このスイッチと共に使用できるコマンド。", "参照", "注釈")
# The -sfx entry's sub-headings stand at the label column and are spaced like labels.
SFX_HEADINGS = ("インストーラ用の SFX モジュール", "インストーラ設定ファイル形式",
                "設定ファイルの例", "内蔵された SFX モジュール")
INLINE_LABEL = re.compile(r"(構文|例):")


def check_widths(lines):
    return [(line.number, f"line is {line.width} columns wide; at most {WIDEST_LINE}")
            for line in lines if line.width > WIDEST_LINE]


def check_spacing(lines):
    """Blank-only lines, trailing blanks, indentation in steps of two."""
    found = []
    for line in lines:
        if line.text and not line.text.strip(" "):
            found.append((line.number, "a blank line holds blanks"))
            continue
        if line.text.endswith(" "):
            found.append((line.number, "trailing blanks"))
        if line.indent % 2:
            found.append((line.number, f"indented {line.indent} columns; "
                          "indentation goes in steps of two"))
        elif line.indent > DEEPEST_INDENT:
            found.append((line.number, f"indented {line.indent} columns; "
                          f"at most {DEEPEST_INDENT}"))
    return found


def is_entry_heading(line):
    return line.indent == 2 and " : " in line.body


def is_section_heading(line):
    return line.indent == 0 and re.match(r"\d\. \S", line.text) is not None


def is_section_rule(line):
    return line.text != "" and set(line.text) == {"="}


def check_headings(lines):
    """Entry headings with their underlines, section headings with their rules."""
    found = []
    for i, line in enumerate(lines):
        below = lines[i + 1] if i + 1 < len(lines) else None
        above = lines[i - 1] if i > 0 else None
        if is_entry_heading(line):
            found += check_underline(line, below)
            if above is not None and not above.blank:
                found.append((line.number, "a blank line must precede an entry heading"))
        elif line.body.startswith(UNDERLINE) and not (above and is_entry_heading(above)):
            found.append((line.number, "underline without an entry heading above"))
        elif is_section_heading(line):
            found += check_section_rule(line, below, lines[i + 2] if i + 2 < len(lines) else None)
        elif is_section_rule(line) and not (above and is_section_heading(above)):
            found.append((line.number, "'=' rule without a section heading above"))
    return found


def check_underline(heading, underline):
    want = heading.width + heading.width % 2
    if underline is None or not underline.body.startswith(UNDERLINE):
        return [(heading.number, f"an underline of {UNDERLINE} must follow the entry heading")]
    if underline.indent != 2 or set(underline.body) != {UNDERLINE}:
        return [(underline.number, f"an underline is two blanks and {UNDERLINE} only")]
    if underline.width != want:
        return [(underline.number, f"underline is {underline.width} columns wide; "
                 f"the heading is {heading.width}, so it must be {want}")]
    return []


def check_section_rule(heading, rule, after):
    if rule is None or not is_section_rule(rule):
        return [(heading.number, "a rule of '=' must follow the section heading")]
    if rule.width != heading.width:
        return [(rule.number, f"rule is {rule.width} columns wide; "
                 f"the heading is {heading.width}")]
    if after is not None and not after.blank:
        return [(after.number, "a blank line must follow the section rule")]
    return []


def label_of(line):
    """'lone', 'inline' or None: the kind of block label the line holds."""
    if line.body in LONE_LABELS or line.body in SFX_HEADINGS:
        return "lone"
    if INLINE_LABEL.match(line.body):
        return "inline"
    return None


def check_labels(lines):
    """Label column, one blank after an inline label, blank lines around labels."""
    found = []
    for i, line in enumerate(lines):
        kind = label_of(line)
        if kind is None:
            continue
        if line.indent != LABEL_INDENT:
            found.append((line.number, f"a block label stands at column {LABEL_INDENT}"))
        if kind == "inline" and not re.match(r"(構文|例): \S", line.body):
            found.append((line.number, "one blank, then the text, follows an inline label"))
        found += check_label_spacing(lines, i, kind)
    return found


def check_label_spacing(lines, i, kind):
    label = lines[i]
    name = label.body.split(":")[0] if kind == "inline" else label.body
    if i > 0 and not lines[i - 1].blank:
        return [(label.number, f"a blank line must precede the label {name}")]
    if i + 1 < len(lines) and not lines[i + 1].blank:
        return [(label.number, f"a blank line must follow the label {name}")]
    if name == "構文":
        return []
    body = lines[i + 2] if i + 2 < len(lines) else None
    if body is None or body.blank:
        return [(label.number, f"the label {name} has no body")]
    if label.body not in SFX_HEADINGS and body.indent != BODY_INDENT:
        return [(body.number, f"the body of the label {name} starts at column {BODY_INDENT}")]
    return []


def check_grammar(lines):
    """Grammar blocks: column 12, '::=' aligned, a blank line after the syntax line."""
    found = []
    i = 0
    while i < len(lines):
        if "::=" not in lines[i].text:
            i += 1
            continue
        end = i
        while end < len(lines) and "::=" in lines[end].text:
            end += 1
        found += check_grammar_block(lines, i, end)
        i = end
    return found


def check_grammar_block(lines, start, end):
    found = []
    block = lines[start:end]
    aligned = block[0].column_of(block[0].text.index("::="))
    for line in block:
        if line.indent != GRAMMAR_INDENT:
            found.append((line.number, f"grammar lines stand at column {GRAMMAR_INDENT}"))
        column = line.column_of(line.text.index("::="))
        if column != aligned:
            found.append((line.number, f"'::=' at column {column}; the block aligns it "
                          f"at column {aligned}"))
    if start < 2 or not lines[start - 1].blank or not lines[start - 2].body.startswith("構文: "):
        found.append((block[0].number, "grammar lines follow the syntax line after a blank line"))
    if end < len(lines) and not lines[end].blank:
        found.append((lines[end].number, "a blank line must follow the grammar lines"))
    return found


def check_blank_runs(lines, required=None):
    """One blank line between blocks; required maps a line index to the
    number of blank lines that must stand right before it."""
    required = required or {}
    found = []
    run = 0
    for i in range(len(lines) + 1):
        if i < len(lines) and lines[i].blank:
            run += 1
            continue
        want = required.get(i, 1)
        if run and run != want:
            found.append((lines[i - run].number, f"blank lines: {run} here, {want} wanted"))
        elif not run and i in required:
            found.append((lines[i].number, f"blank lines: none before this line, "
                          f"{want} wanted"))
        run = 0
    return found
