/*
 * Asks for a password or a decision on replacing a file, and turns what is typed into an answer.
 * Password and Replace both go through Ask, which opens the terminal when first needed and
 * remembers when no more answers can come. AboutReplacing writes the text that goes before the
 * choices.
 */
#include "archiver/commands/questions.h"

#include <cctype>

#include "archiver/commands/entry_loop.h"
#include "archiver/report.h"

namespace {

constexpr const char* kChoices =
    "(Y)es / (N)o / (A)lways / (S)kip all / (R)ename all / (Q)uit? ";

// By the first letter, in either case: "y", "Yes", "skip all".
ReplaceAnswer ParseAnswer(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos)
    return ReplaceAnswer::kNone;
  // Only the first letter counts, so "none" means no. The cast is needed because tolower is
  // undefined for negative char values.
  switch (std::tolower(static_cast<unsigned char>(line[first]))) {
    case 'y': return ReplaceAnswer::kYes;
    case 'n': return ReplaceAnswer::kNo;
    case 'a': return ReplaceAnswer::kAlways;
    case 's': return ReplaceAnswer::kSkipAll;
    case 'r': return ReplaceAnswer::kRenameAll;
    case 'q': return ReplaceAnswer::kQuit;
    default: return ReplaceAnswer::kNone;
  }
}

// "12 bytes, 2026-12-20 10:00:00", of what is known.
std::string Details(bool size_known, std::int64_t size, bool has_time,
                    std::time_t time) {
  std::string text = size_known ? Counted(size, "byte", "bytes") : "";
  if (has_time)
    text += (text.empty() ? "" : ", ") + LocalTime(time);
  return text.empty() ? "a file" : text;
}

}  // namespace

bool Questions::Ask(const std::string& text, bool echo, std::string* line) {
  if (ended_)
    return false;
  // opened_ is set whatever open_ returns, so a terminal that could not be opened is not tried
  // again: the null pointer sets ended_ below.
  if (!opened_) {
    opened_ = true;
    terminal_ = open_();
  }
  ended_ = terminal_ == nullptr || !terminal_->Ask(text, echo, line);
  return !ended_;
}

std::optional<std::string> Questions::Password(const std::string& archive) {
  if (password_asked_)
    return std::nullopt;
  // Set before asking, so an empty line or ended input uses up the one try too.
  password_asked_ = true;
  std::string line;
  if (!Ask("Password for " + Printable(archive) + ": ", false, &line) ||
      line.empty())
    return std::nullopt;
  return line;
}

ReplaceAnswer Questions::Replace(const std::string& about) {
  std::string text = about + kChoices;
  for (;;) {
    std::string line;
    if (!Ask(text, true, &line))
      return ReplaceAnswer::kNone;
    if (ReplaceAnswer answer = ParseAnswer(line);
        answer != ReplaceAnswer::kNone)
      return answer;
    // After an unknown or blank answer only the choices are shown again, without the lines about
    // the files. The loop ends with a valid choice or when Ask fails.
    text = kChoices;
  }
}

std::string AboutReplacing(const std::string& shown,
                           const struct stat& existing, const Entry& entry) {
  std::string was = S_ISDIR(existing.st_mode)   ? "a folder"
                    : S_ISLNK(existing.st_mode) ? "a symbolic link"
                    : Details(true, existing.st_size, true, existing.st_mtime);
  std::string comes = entry.type == EntryType::kSymlink ? "a symbolic link"
                      : entry.type == EntryType::kHardlink
                          ? "a hard link"
                          : Details(entry.size_known, entry.size,
                                    entry.has_mtime, entry.mtime);
  return Printable(shown) + " exists (" + was + ").\nReplace it with " +
         Printable(entry.path) + " from the archive (" + comes + ")?\n";
}
