"""One entry of sections 2 and 3 against its EntrySpec.

An entry is lines[start:end]: its heading, its underline and its blocks
up to the next heading. Faults of something missing go to the heading.
"""

from dataclasses import dataclass
import re

from expected_entries import (BLANK_BEFORE_DESCRIPTION, EXAMPLE_IN_NOTES, Named,
                              SFX_CONFIG_FIRST, SFX_CONFIG_INDENT, SFX_CONFIG_LINES,
                              WITH_NOTES, WITH_PARAMETERS)
from layout_rules import BODY_INDENT, GRAMMAR_INDENT, LABEL_INDENT, label_of
from table_contents import check_table_specs

USES_SWITCHES = "このコマンドと共に使用できるスイッチ。"
USES_COMMANDS = "このスイッチと共に使用できるコマンド。"
COMMAND_LABELS = ("例", USES_SWITCHES, "参照")
SWITCH_LABELS = ("構文", "パラメータ", "注釈", "例", USES_COMMANDS, "参照")
LABEL_PAD = " " * LABEL_INDENT
BODY_PAD = " " * BODY_INDENT


@dataclass
class Entry:
    lines: list       # the whole text
    start: int
    end: int
    model: object
    is_command: bool

    @property
    def heading(self):
        return self.lines[self.start]

    def own(self):
        return self.lines[self.start:self.end]

    def index_of(self, text, after=None):
        first = self.start if after is None else after + 1
        return next((i for i in range(first, self.end) if self.lines[i].text == text), None)

    def labels(self):
        """(index, name) of each block label, 構文 and 例 without their text."""
        found = []
        for i in range(self.start, self.end):
            line = self.lines[i]
            if line.indent == LABEL_INDENT and label_of(line):
                found.append((i, line.body.split(":")[0]))
        return found


def check_entry(entry, tables):
    return (check_title(entry) + check_description(entry) + check_label_set(entry)
            + check_syntax(entry) + check_examples(entry) + check_uses(entry)
            + check_see_also(entry) + check_words(entry) + check_subheadings(entry)
            + check_sfx_config(entry) + check_entry_tables(entry, tables))


def check_title(entry):
    want = f"{entry.model.key} : {entry.model.title}"
    if entry.heading.body != want:
        return [(entry.heading.number, f"heading must read '{want}'")]
    return []


def check_description(entry):
    first = entry.start + 2
    if first >= entry.end:
        return [(entry.heading.number, "the entry has no description")]
    found = []
    blank_wanted = entry.model.key in BLANK_BEFORE_DESCRIPTION
    if entry.lines[first].blank != blank_wanted:
        found.append((entry.lines[first].number,
                      "a blank line stands between this underline and the description"
                      if blank_wanted else "the description follows the underline directly"))
    while first < entry.end and entry.lines[first].blank:
        first += 1
    if first < entry.end and entry.lines[first].indent != BODY_INDENT:
        found.append((entry.lines[first].number,
                      f"the description starts at column {BODY_INDENT}"))
    if entry.is_command:
        found += check_command_description(entry, first)
    return found


def check_command_description(entry, first):
    labels = entry.labels()
    stop = labels[0][0] if labels else entry.end
    count = sum(1 for line in entry.lines[first:stop] if not line.blank)
    if not 1 <= count <= 3:
        return [(entry.heading.number,
                 f"a command's description takes one to three lines, not {count}")]
    return []


def wanted_labels(entry):
    """Label name -> (least, most) times it stands in the entry; most None: any."""
    model, key = entry.model, entry.model.key
    if entry.is_command:
        return {"例": (1, 2), USES_SWITCHES: (1, 1), "参照": once(model.see)}
    return {"構文": once(model.syntax), "パラメータ": once(key in WITH_PARAMETERS),
            "注釈": once(key in WITH_NOTES),
            "例": (0 if key in EXAMPLE_IN_NOTES else 1, None),
            USES_COMMANDS: once(model.uses), "参照": once(model.see)}


def once(present):
    return (int(bool(present)),) * 2


def times_wanted(least, most):
    if most is None:
        return f"at least {least} wanted"
    return f"{least} wanted" if least == most else f"{least} to {most} wanted"


def check_label_set(entry):
    order = COMMAND_LABELS if entry.is_command else SWITCH_LABELS
    labels = [(i, name) for i, name in entry.labels()
              if name in COMMAND_LABELS + SWITCH_LABELS]
    found = []
    for i, name in labels:
        if name not in order:
            found.append((entry.lines[i].number, f"the label {name} does not belong in "
                          f"a {'command' if entry.is_command else 'switch'} entry"))
    ranks = [(i, order.index(name)) for i, name in labels if name in order]
    for (_, before), (i, rank) in zip(ranks, ranks[1:]):
        if rank < before:
            found.append((entry.lines[i].number,
                          "blocks stand in the order " + ", ".join(order)))
    names = [name for _, name in labels]
    for name, (least, most) in wanted_labels(entry).items():
        count = names.count(name)
        if count < least or (most is not None and count > most):
            found.append((entry.heading.number, f"the label {name} stands {count} times; "
                          + times_wanted(least, most)))
    if entry.model.lone_example and entry.index_of(LABEL_PAD + "例:") is None:
        found.append((entry.heading.number, "the examples stand under 例: alone"))
    return found


def check_syntax(entry):
    lines = entry.lines
    i = next((i for i, name in entry.labels() if name == "構文"), None)
    if i is None or not entry.model.syntax:
        return []
    want = f"{LABEL_PAD}構文: {entry.model.syntax}"
    if lines[i].text != want:
        return [(lines[i].number, f"syntax line must read '{want.strip()}'")]
    found = []
    grammar = lines[i + 2:i + 2 + len(entry.model.grammar)]
    for line, rule in zip(grammar, entry.model.grammar):
        if line.text != " " * GRAMMAR_INDENT + rule:
            found.append((line.number,
                          f"grammar line must read '{rule}' at column {GRAMMAR_INDENT}"))
            break
    if len(grammar) < len(entry.model.grammar):
        found.append((lines[i].number, "grammar lines missing"))
    if not entry.model.grammar and i + 2 < entry.end and "::=" in lines[i + 2].text:
        found.append((lines[i + 2].number, "this switch has no grammar lines"))
    return found


def example_commands(entry):
    """The command lines of the entry's examples and of lines at column 6 or deeper."""
    for line in entry.own():
        if line.indent == LABEL_INDENT and line.body.startswith("例: "):
            yield line.body[3:]
        elif line.indent >= BODY_INDENT:
            yield line.body


def check_examples(entry):
    found = []
    strays = iter(stray_examples(entry))
    for example in entry.model.examples:
        if (entry.index_of(f"{LABEL_PAD}例: {example}") is None
                and entry.index_of(BODY_PAD + example) is None):
            line = next(strays, entry.heading)
            found.append((line.number, f"missing the example '{example}'"))
    commands = list(example_commands(entry))
    for pattern, least in entry.model.example_patterns:
        count = sum(1 for c in commands if re.search(pattern, c))
        if count < least:
            line = next(strays, entry.heading)
            found.append((line.number, f"needs {least} example(s) matching "
                          f"/{pattern}/; has {count}"))
    return found


def stray_examples(entry):
    """The example lines that neither are a quoted example nor fit a pattern."""
    for line in entry.own():
        if line.indent == LABEL_INDENT and line.body.startswith("例: "):
            command = line.body[3:]
            if command not in entry.model.examples and not any(
                    re.search(p, command) for p, _ in entry.model.example_patterns):
                yield line


def block_after(entry, label):
    """Index of the first body line under a lone label, or None."""
    i = entry.index_of(LABEL_PAD + label)
    return None if i is None else i + 2


def check_uses(entry):
    label = USES_SWITCHES if entry.is_command else USES_COMMANDS
    i = block_after(entry, label)
    if i is None or i >= entry.end or not entry.model.uses:
        return []
    lines = entry.lines
    if lines[i].text != BODY_PAD + entry.model.uses:
        return [(lines[i].number, f"the list must read '{entry.model.uses}' at column 6")]
    if i + 1 < entry.end and not lines[i + 1].blank:
        return [(lines[i + 1].number, "the list is one line, then a blank line")]
    return []


def check_see_also(entry):
    i = block_after(entry, "参照")
    if i is None or not entry.model.see:
        return []
    lines = entry.lines
    for offset, see in enumerate(entry.model.see):
        line = lines[i + offset] if i + offset < entry.end else None
        if line is None or line.text != BODY_PAD + see:
            number = line.number if line else lines[entry.end - 1].number
            return [(number, f"see-also line must read '{see}' at column 6")]
    after = i + len(entry.model.see)
    if after < entry.end and not lines[after].blank:
        return [(lines[after].number, "a blank line ends the see-also block")]
    return []


def check_words(entry):
    text = "\n".join(line.text for line in entry.own())
    return [(entry.heading.number, f"the entry must mention '{word}'")
            for word in entry.model.words if word not in text]


def check_subheadings(entry):
    found, last = [], None
    for heading in entry.model.subheadings:
        i = entry.index_of(heading, last)
        if i is None:
            found.append((entry.heading.number,
                          f"missing the sub-heading '{heading.strip()}' at column "
                          f"{len(heading) - len(heading.lstrip())} (in this order)"))
        else:
            last = i
    last = entry.start
    for indent, name in entry.model.paragraphs:
        i = next((i for i in range(last, entry.end) if entry.lines[i].indent == indent
                  and name.matches(entry.lines[i].body)), None)
        if i is None:
            found.append((entry.heading.number, f"missing the paragraph {name} at "
                          f"column {indent} (in this order)"))
        else:
            last = i + 1
    return found


def check_sfx_config(entry):
    if entry.model.key != "-sfx":
        return []
    start = next((i for i, line in enumerate(entry.own(), entry.start)
                  if line.body == SFX_CONFIG_FIRST), None)
    if start is None:
        return []
    for offset, want in enumerate(SFX_CONFIG_LINES):
        line = entry.lines[start + offset] if start + offset < entry.end else None
        fits = line is not None and (want.matches(line.body) if isinstance(want, Named)
                                     else line.body == want)
        if not fits or line.indent != SFX_CONFIG_INDENT:
            number = (line or entry.lines[start]).number
            return [(number, f"the configuration example's line {offset + 1} is "
                     f"'{want}...' at column {SFX_CONFIG_INDENT}")]
    return []


def scope_ranges(entry):
    """Line-number ranges of the entry and of each of its sub-headings."""
    end = entry.lines[entry.end - 1].number + 1
    ranges = {None: (entry.heading.number, end)}
    starts = [(h.strip(), entry.index_of(h)) for h in entry.model.subheadings]
    starts = [(name, i) for name, i in starts if i is not None]
    for (name, i), after in zip(starts, starts[1:] + [(None, entry.end)]):
        stop = entry.lines[after[1]].number if after[1] < entry.end else end
        ranges[name] = (entry.lines[i].number, stop)
    return ranges


def check_entry_tables(entry, tables):
    return check_table_specs(tables, entry.model.tables, scope_ranges(entry),
                             entry.heading.number)
