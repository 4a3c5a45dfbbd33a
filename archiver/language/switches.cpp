/*
 * Parses one token into Options through a table that pairs each switch name with a parser.
 * ParseSwitchToken finds the name at the front of the text, hands what follows to that parser as a
 * Rest, and goes on behind the bytes the parser reports as used, until the token is spent. Parsers
 * that take a text use up the whole rest, while flags leave it for the next switch. A parser that
 * fails returns false and leaves a phrase in problem, which ParseSwitchToken builds into the
 * error.
 */
#include "archiver/language/switches.h"

#include <cctype>

#include "archiver/formats/format_table.h"
#include "archiver/language/name_rules.h"

namespace {

// The part of a token behind a switch's name, and what is left of it.
struct Rest {
  std::string_view text;
  std::size_t used = 0;  // bytes the switch took; the rest may be switches
};

using SwitchParser = bool (*)(Rest* rest, Options* options,
                              std::string* problem);

// The cast matters because tolower is undefined for negative values, which a plain char gives for
// bytes from 0x80 up.
char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Accepts a switch that has no effect here; used stays 0, so the letters behind it are read as
// further switches.
bool NoValue(Rest*, Options*, std::string*) { return true; }

bool Hide(Rest*, Options* options, std::string*) {
  options->hide = true;
  return true;
}

bool Yes(Rest*, Options* options, std::string*) {
  options->yes = true;
  return true;
}

// -ao alone never overwrites; any letter behind it must be a mode.
bool OverwriteMode(Rest* rest, Options* options, std::string* problem) {
  static constexpr std::string_view kModes = "asut";
  // In step with kModes: the index of the letter there picks the value here.
  static constexpr Overwrite kValues[] = {
      Overwrite::kAll, Overwrite::kSkip, Overwrite::kRenameNew,
      Overwrite::kRenameExisting};
  std::size_t mode = rest->text.empty() ? std::string_view::npos
                                        : kModes.find(Lower(rest->text[0]));
  if (rest->text.empty()) {
    options->overwrite = Overwrite::kNever;
    return true;
  }
  if (mode == std::string_view::npos) {
    *problem = "takes a, s, u or t";
    return false;
  }
  options->overwrite = kValues[mode];
  rest->used = 1;
  return true;
}

// "-" or "0" after r; nothing for plain recursion.
Recurse RecurseSuffix(Rest* rest) {
  // The hyphen belongs to r, not to a next switch: "-r-y" turns recursion off and then reads y.
  if (!rest->text.empty() && rest->text[0] == '-') {
    rest->used = 1;
    return Recurse::kOff;
  }
  if (!rest->text.empty() && rest->text[0] == '0') {
    rest->used = 1;
    return Recurse::kWildcardsOnly;
  }
  return Recurse::kOn;
}

bool RecurseSwitch(Rest* rest, Options* options, std::string*) {
  options->recurse = RecurseSuffix(rest);
  return true;
}

// <recurse_type> then @listfile or !wildcard.
bool ParseNameRef(Rest* rest, NameRef* ref, std::string* problem) {
  std::string_view text = rest->text;
  if (!text.empty() && Lower(text[0]) == 'r') {
    Rest suffix{text.substr(1)};
    ref->recurse = RecurseSuffix(&suffix);
    text.remove_prefix(1 + suffix.used);
  }
  if (text.empty() || (text[0] != '@' && text[0] != '!')) {
    *problem = "needs @listfile or !wildcard";
    return false;
  }
  ref->list_file = text[0] == '@';
  ref->text = std::string(text.substr(1));
  if (ref->text.empty()) {
    *problem = "needs a name behind @ or !";
    return false;
  }
  rest->used = rest->text.size();
  return true;
}

bool Include(Rest* rest, Options* options, std::string* problem) {
  NameRef ref;
  if (!ParseNameRef(rest, &ref, problem))
    return false;
  options->names.push_back(std::move(ref));
  return true;
}

bool Exclude(Rest* rest, Options* options, std::string* problem) {
  NameRef ref;
  if (!ParseNameRef(rest, &ref, problem))
    return false;
  options->excludes.push_back(std::move(ref));
  return true;
}

// The whole rest of the token, which must not be empty.
bool TextValue(Rest* rest, std::optional<std::string>* value,
               std::string* problem) {
  // Refused here because an optional holding an empty string would otherwise look like a value
  // that was given.
  if (rest->text.empty()) {
    *problem = "needs a value";
    return false;
  }
  *value = std::string(rest->text);
  rest->used = rest->text.size();
  return true;
}

bool OutputDir(Rest* rest, Options* options, std::string* problem) {
  // The path check comes first, so output_dir is set only when both steps succeed; problem comes
  // from the one that failed.
  return CheckPathOnDisk(rest->text, problem) &&
         TextValue(rest, &options->output_dir, problem);
}

// Letters that name switches are part of the password: "-pry" gives "ry", and neither r nor y is
// set.
bool Password(Rest* rest, Options* options, std::string* problem) {
  return TextValue(rest, &options->password, problem);
}

bool WorkDir(Rest* rest, Options* options, std::string* problem) {
  if (!CheckPathOnDisk(rest->text, problem))
    return false;
  // Unlike TextValue, this stores an empty text too, so that -w alone can be told from no -w at
  // all.
  options->work_dir = std::string(rest->text);
  rest->used = rest->text.size();
  return true;
}

bool Sfx(Rest* rest, Options* options, std::string*) {
  // An empty value is kept, as it asks for a module without naming one; an unset sfx_module means
  // the switch was not given.
  options->sfx_module = std::string(rest->text);
  rest->used = rest->text.size();
  return true;
}

bool Type(Rest* rest, Options* options, std::string* problem) {
  std::string type;
  // Lowered before the lookup, and the lowered form is what gets stored, so later comparisons need
  // not care about case.
  for (char c : rest->text)
    type += Lower(c);
  if (WrittenFormatNamed(type) == nullptr) {
    *problem =
        "names no known archive type (" + WrittenFormatNames(", ") + ")";
    return false;
  }
  options->type = type;
  rest->used = rest->text.size();
  return true;
}

// key=value, key value (-mx9) or key alone; a key is letters or digits.
bool Method(Rest* rest, Options* options, std::string* problem) {
  std::string_view text = rest->text;
  // The first character settles whether the key is a run of digits or of letters, and the key ends
  // where that run does. "x9" is x with 9, and "0=LZMA:d=24" is 0 with "LZMA:d=24", as only the
  // first '=' is dropped. A value that starts with a letter needs the '=' after a letter key, or
  // it would be read as part of the key.
  bool digits = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
  std::size_t key_end = 0;
  while (key_end < text.size() &&
         (digits ? std::isdigit(static_cast<unsigned char>(text[key_end]))
                 : std::isalpha(static_cast<unsigned char>(text[key_end]))))
    ++key_end;
  if (key_end == 0) {
    *problem = "needs a parameter such as x=5";
    return false;
  }
  MethodParam param;
  for (char c : text.substr(0, key_end))
    param.key += Lower(c);
  std::string_view value = text.substr(key_end);
  if (!value.empty() && value[0] == '=')
    value.remove_prefix(1);
  param.value = std::string(value);
  // Rebuilt, because the parser sees only what follows the name: /mx9 is also reported as -mx9.
  param.token = "-m" + std::string(text);
  options->methods.push_back(std::move(param));
  rest->used = text.size();
  return true;
}

// [-]<state_action>...[!new_archive]
bool Update(Rest* rest, Options* options, std::string* problem) {
  std::string_view text = rest->text;
  UpdateSwitch update;
  update.token = "-u" + std::string(text);
  if (!text.empty() && text[0] == '-') {
    update.hyphen = true;
    text.remove_prefix(1);
  }
  // The first '!' ends the actions, so any later one belongs to the archive name. Without a '!',
  // bang is npos and substr takes the whole text.
  std::size_t bang = text.find('!');
  std::string_view actions = text.substr(0, bang);
  if (bang != std::string_view::npos) {
    update.new_archive = std::string(text.substr(bang + 1));
    if (update.new_archive.empty()) {
      *problem = "needs an archive name behind !";
      return false;
    }
    if (!CheckPathOnDisk(update.new_archive, problem))
      return false;
  }
  // An even length is what lets the loop below read actions[i + 1] without a bounds check. No
  // pairs at all is accepted and leaves every action at -1.
  if (actions.size() % 2 != 0) {
    *problem = "needs state and action pairs such as p0q1";
    return false;
  }
  for (std::size_t i = 0; i < actions.size(); i += 2) {
    std::size_t state = kUpdateStates.find(Lower(actions[i]));
    char action = actions[i + 1];
    if (state == std::string_view::npos || action < '0' || action > '3') {
      *problem = "has a bad state or action: " + std::string(actions.substr(i, 2));
      return false;
    }
    // "p0q1x2" sets actions[0] to 0, actions[1] to 1 and actions[3] to 2, the places of p, q and x
    // in kUpdateStates. A state given twice keeps the last action.
    update.actions[state] = action - '0';
  }
  options->updates.push_back(std::move(update));
  rest->used = rest->text.size();
  return true;
}

// Names must be in lower case, since StartsWithName lowers only the text it compares with them.
struct SwitchSpec {
  std::string_view name;
  SwitchParser parse;
};

// Longer names first where one name begins another's letters.
constexpr SwitchSpec kSwitches[] = {
    {"hide", Hide},  {"sfx", Sfx},       {"bd", NoValue},
    {"ao", OverwriteMode}, {"i", Include}, {"m", Method},
    {"o", OutputDir}, {"p", Password},    {"r", RecurseSwitch},
    {"t", Type},      {"u", Update},      {"w", WorkDir},
    {"x", Exclude},   {"y", Yes},
};

bool StartsWithName(std::string_view text, std::string_view name) {
  if (text.size() < name.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (Lower(text[i]) != name[i])
      return false;
  return true;
}

// The first entry that fits wins, so the order of the table decides between names that share a
// beginning.
const SwitchSpec* FindSwitch(std::string_view text) {
  for (const SwitchSpec& known : kSwitches)
    if (StartsWithName(text, known.name))
      return &known;
  return nullptr;
}

}  // namespace

// Looks at the name only and not at the value behind it. Empty text names no switch.
bool NamesSwitch(std::string_view text) { return FindSwitch(text) != nullptr; }

bool ParseSwitchToken(std::string_view token, Options* options,
                      std::string* error) {
  // Drops the '-' or '/' unchecked, so the token must not be empty. The loop runs at least once,
  // which makes a lone "-" an unknown switch.
  std::string_view text = token.substr(1);
  do {
    const SwitchSpec* known = FindSwitch(text);
    if (known == nullptr) {
      *error = "unknown switch: " + std::string(token);
      return false;
    }
    Rest rest{text.substr(known->name.size())};
    std::string problem;
    // problem continues the sentence after the switch's name: "-aoz" gives "switch -ao takes a, s,
    // u or t: -aoz". Switches parsed earlier in the token have already changed options by then.
    if (!known->parse(&rest, options, &problem)) {
      *error = "switch -" + std::string(known->name) + " " + problem + ": " +
               std::string(token);
      return false;
    }
    // For "-r0y", r uses one byte and the next round starts at "y". A parser must not set used
    // beyond the length of its text, or substr throws.
    text = rest.text.substr(rest.used);
  } while (!text.empty());
  return true;
}
