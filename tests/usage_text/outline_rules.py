"""The outline of the whole text: header line, sections in order, entries
in order, what may stand at columns 0, 2 and 4, section 1's content and
the blank lines that end the sections and the text.
"""

import re

from entry_rules import Entry, check_entry
from expected_entries import (COMMANDS, GLOSSARY, GLOSSARY_NAME_WIDTH, HEADER,
                              LIST_FILE_EXAMPLE, LIST_FILE_HEADING, LIST_FILE_WORDS,
                              SECTION1_TABLES, SECTION1_WORDS, SECTION_ENDINGS,
                              SECTION_TITLES, SWITCHES, SYNTAX_LINE)
from layout_rules import (LABEL_INDENT, UNDERLINE, check_blank_runs, is_entry_heading,
                          is_section_heading, is_section_rule, label_of)
from table_contents import check_table_specs


def check_outline(lines, tables):
    found = check_header(lines)
    sections, faults = find_sections(lines)
    found += faults
    found += check_blank_runs(lines, section_endings(sections))
    found += check_columns(lines, sections)
    if 1 in sections:
        found += check_section1(lines, sections[1], tables)
    for number, specs in ((2, COMMANDS), (3, SWITCHES)):
        if number in sections:
            entries, faults = find_entries(lines, sections[number], specs, number == 2)
            found += faults
            for entry in entries:
                found += check_entry(entry, tables)
    return found + check_ending(lines)


def check_header(lines):
    if not lines or not HEADER.fullmatch(lines[0].text):
        return [(1, "the header line must read "
                 "'(7-zip32.dll ver 3.13.00.04の説明)(原著者 name)'")]
    return []


def find_sections(lines):
    """Section number -> (start, end) indexes, and the faults of the headings."""
    heads = [i for i, line in enumerate(lines) if is_section_heading(line)]
    starts, found = {}, []
    for i in heads:
        text = lines[i].text
        if text not in SECTION_TITLES:
            found.append((lines[i].number, "unknown section heading; the sections are "
                          + ", ".join(SECTION_TITLES)))
            continue
        number = SECTION_TITLES.index(text) + 1
        if number in starts or (starts and number < max(starts)):
            found.append((lines[i].number, "section heading repeated or out of order"))
            continue
        starts[number] = i
    for number, title in enumerate(SECTION_TITLES, 1):
        if number not in starts:
            found.append((lines[-1].number if lines else 1,
                          f"missing the section heading '{title}'"))
    ends = {i: next((h for h in heads if h > i), len(lines)) for i in starts.values()}
    return {n: (i, ends[i]) for n, i in starts.items()}, found


def section_endings(sections):
    """Line index -> blank lines that must stand right before it."""
    required = {start: 1 for start, _ in sections.values()}
    for number, count in SECTION_ENDINGS.items():
        if number + 1 in sections:
            required[sections[number + 1][0]] = count
    return required


def section_of(index, sections):
    return next((n for n, (start, end) in sections.items() if start <= index < end), 0)


def check_columns(lines, sections):
    found = []
    for i, line in enumerate(lines):
        if line.blank:
            continue
        fault = column_fault(line, i, section_of(i, sections))
        if fault:
            found.append((line.number, fault))
    return found


def column_fault(line, index, section):
    if section == 0 and index > 0:
        return "only the header line stands before section 1"
    if line.indent == 0 and index > 0 and not (is_section_heading(line)
                                               or is_section_rule(line)):
        return "column 0 holds only the header line and the section headings and rules"
    if line.indent == 2 and section == 1 and line.text not in (SYNTAX_LINE, LIST_FILE_HEADING):
        return "column 2 in section 1 holds only the syntax line and the sub-heading リストファイル"
    if line.indent == 2 and section > 1 and not (is_entry_heading(line)
                                                 or line.body.startswith(UNDERLINE)):
        return "column 2 holds only entry headings and their underlines"
    if line.indent == LABEL_INDENT and section > 1 and not label_of(line):
        return "column 4 in an entry holds only block labels"
    return None


def find_entries(lines, section, specs, is_command):
    start, end = section
    heads = [i for i in range(start, end) if is_entry_heading(lines[i])]
    order = [model.key for model in specs]
    found = []
    if not heads or heads[0] != start + 3:
        found.append((lines[start].number, "the first entry heading follows the section "
                      "rule and one blank line"))
    entries, seen = [], []
    for i, stop in zip(heads, heads[1:] + [end]):
        key = lines[i].body.split(" : ")[0]
        if key not in order or key in seen:
            found.append((lines[i].number, f"unknown or repeated entry '{key}'"))
            continue
        if seen and order.index(key) < order.index(seen[-1]):
            found.append((lines[i].number, "entries stand in the order " + " ".join(order)))
        seen.append(key)
        entries.append(Entry(lines, i, stop, specs[order.index(key)], is_command))
    for key in order:
        if key not in seen:
            found.append((lines[start].number, f"missing the entry '{key}'"))
    return entries, found


def check_section1(lines, section, tables):
    start, end = section
    heading = lines[start].number
    found = []
    if start + 3 >= end or lines[start + 3].text != SYNTAX_LINE:
        found.append((lines[min(start + 3, end - 1)].number,
                      f"section 1 begins with the syntax line '{SYNTAX_LINE.strip()}'"))
    found += check_glossary(lines, start, end)
    text = "\n".join(line.text for line in lines[start:end])
    found += [(heading, f"section 1 must mention '{w}'") for w in SECTION1_WORDS
              if w not in text]
    ranges = {None: (heading, lines[end - 1].number + 1)}
    found += check_table_specs(tables, SECTION1_TABLES, ranges, heading)
    return found + check_list_files(lines, start, end)


def check_glossary(lines, start, end):
    found, last = [], start
    for group_number, group in enumerate(GLOSSARY):
        for k, name in enumerate(group):
            prefix = " " * LABEL_INDENT + name.ljust(GLOSSARY_NAME_WIDTH) + ": "
            i = next((i for i in range(last, end) if lines[i].text.startswith(prefix)), None)
            if i is None:
                found.append(glossary_fault(lines, start, end, name))
                continue
            if k == 0 and group_number > 0 and not lines[i - 1].blank:
                found.append((lines[i].number, f"a blank line stands before '{name}'"))
            last = i + 1
    return found


def glossary_fault(lines, start, end, name):
    """Points at a glossary line of the name written out of form, if any."""
    loose = re.compile(r" *" + re.escape(name) + r" *:")
    i = next((i for i in range(start, end) if loose.match(lines[i].text)), start)
    return (lines[i].number, f"the glossary names '{name}' at column {LABEL_INDENT}, "
            f"filled out to {GLOSSARY_NAME_WIDTH} columns, then ': '")


def check_list_files(lines, start, end):
    i = next((i for i in range(start, end) if lines[i].text == LIST_FILE_HEADING), None)
    if i is None:
        return [(lines[start].number, f"missing the sub-heading '{LIST_FILE_HEADING.strip()}'")]
    found = []
    if not lines[i - 1].blank or i + 1 >= end or not lines[i + 1].blank:
        found.append((lines[i].number, "blank lines stand around a sub-heading"))
    text = "\n".join(line.text for line in lines[i:end])
    found += [(lines[i].number, f"the list-file part must mention '{w}'")
              for w in LIST_FILE_WORDS if w not in text]
    if not any(LIST_FILE_EXAMPLE.search(line.body) for line in lines[i:end]):
        found.append((lines[i].number, "missing the example that adds to archive.zip "
                      "the files named in a list file given behind @"))
    return found


def check_ending(lines):
    filled = [line for line in lines if not line.blank]
    if filled and not (filled[-1].indent == 6 and
                       filled[-1].body.startswith(("コマンド: ", "スイッチ: "))):
        return [(filled[-1].number, "the text ends with the see-also line of its last "
                 "entry and one empty line")]
    return []
