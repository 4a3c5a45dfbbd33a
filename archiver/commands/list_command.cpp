/*
 * Prints an archive's contents as a table: a heading, a line for each selected entry, and a footer
 * with the sums. RunList opens the archive and lets ForEachSelected call EntryLine, which both
 * formats an entry and adds it to the shared Totals, so Footer must come after the loop. Damage
 * found on the way is held back and reported below the footer, so that it does not break up the
 * table.
 */
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "archiver/commands/commands.h"
#include "archiver/commands/entry_loop.h"

namespace {

// The dashes stand for the widths of DateTime (19), Attributes (10) and Number (12, twice); change
// them together. The three blanks before the name are where EntryLine puts its star for an
// encrypted entry.
constexpr const char* kRule =
    "------------------- ---------- ------------ ------------   ----";

// Nineteen columns, blank where the entry has no time.
std::string DateTime(const Entry& entry) {
  std::string text = entry.has_mtime ? LocalTime(entry.mtime) : "";
  return text + std::string(19 - text.size(), ' ');
}

// The type's letter, then three groups of three bits from the highest down: a file with mode 0754
// gives "-rwxr-xr--". kTypes is indexed by the value of EntryType, so its order must follow that
// enum.
std::string Attributes(const Entry& entry) {
  static constexpr char kTypes[] = {'-', 'd', 'l', 'h', '?'};
  std::string text(1, kTypes[static_cast<int>(entry.type)]);
  for (int shift = 6; shift >= 0; shift -= 3)
    for (int bit = 0; bit < 3; ++bit)
      text += (entry.mode >> (shift + 2 - bit) & 1) ? "rwx"[bit] : '-';
  return text;
}

// Aligned right in 12 columns: 1234 gets eight blanks before it. A longer number is written whole
// and pushes the rest of the line along; the test keeps the unsigned subtraction from wrapping
// round.
std::string Number(std::int64_t value, bool known) {
  std::string digits = known ? std::to_string(value) : "";
  return std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') +
         digits;
}

struct Totals {
  std::int64_t size = 0;
  std::int64_t packed = 0;
  bool packed_known = true;
  long files = 0;
  long folders = 0;
  long anti_items = 0;  // names that extraction removes: neither kind
};

bool IsLink(const Entry& entry) {
  return entry.type == EntryType::kSymlink || entry.type == EntryType::kHardlink;
}

// As bsdtar and unzip tell it: a link's size is its target's length.
Entry AsListed(Entry entry) {
  if (IsLink(entry)) {
    entry.size = static_cast<std::int64_t>(entry.link_target.size());
    entry.size_known = true;
  }
  return entry;
}

std::string EntryLine(const Entry& stored, Totals* totals) {
  Entry entry = AsListed(stored);
  // One entry with an unknown packed size makes this false for good, and Footer then leaves the
  // packed total blank, as the sum would be too small.
  totals->packed_known = totals->packed_known && entry.packed_known;
  totals->packed += entry.packed;
  totals->size += entry.size;
  // The anti test comes first, so an anti-item that is a folder is not counted among the folders.
  // Links count as files.
  ++(entry.anti                          ? totals->anti_items
       : entry.type == EntryType::kFolder ? totals->folders
                                          : totals->files);
  std::string line = DateTime(entry) + " " + Attributes(entry) + " " +
                     Number(entry.size, entry.size_known) + " " +
                     Number(entry.packed, entry.packed_known) +
                     (entry.encrypted ? " * " : "   ") +
                     Printable(entry.path);
  if (IsLink(entry))
    line += " -> " + Printable(entry.link_target);
  if (entry.anti)
    line += "  (anti-item)";
  return line;
}

void Footer(const Totals& totals, Report& report) {
  report.Summary(kRule);
  // The 30 blanks span the date, a space and the attributes (19 + 1 + 10), which puts the sums
  // under their columns.
  report.Summary(std::string(30, ' ') + " " + Number(totals.size, true) +
                 " " + Number(totals.packed, totals.packed_known) + "   " +
                 Counted(totals.files, "file", "files") + ", " +
                 Counted(totals.folders, "folder", "folders") +
                 (totals.anti_items > 0
                      ? ", " + Counted(totals.anti_items, "anti-item",
                                       "anti-items")
                      : ""));
}

// The archive's comment, its lines under one another.
void CommentLines(std::string_view comment, Report& report) {
  // Line breaks at the end are cut first, so a comment made only of them prints nothing, while
  // blank lines in the middle are kept. "a\r\nb\n" gives "Comment: a" and then "b" behind nine
  // blanks.
  while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\r'))
    comment.remove_suffix(1);
  std::string label = "Comment: ";
  while (!comment.empty()) {
    std::size_t end = std::min(comment.find('\n'), comment.size());
    std::string_view line = comment.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    report.Line(label + Printable(line));
    label.assign(label.size(), ' ');
    // The last line has no break after it, so end + 1 would pass the end of the text; the limit
    // leaves comment empty and ends the loop.
    comment.remove_prefix(std::min(end + 1, comment.size()));
  }
}

}  // namespace

Result RunList(const Options& options, const Selection& selection,
               Questions& questions, Report& report) {
  std::unique_ptr<ArchiveReader> reader;
  Result opened = OpenArchive(options, false, questions, &reader, report);
  if (opened != Result::kSuccess)
    return opened;
  report.Line("Archive: " + Printable(options.archive));
  report.Line("Type: " + reader->TypeName());
  CommentLines(reader->Comment(), report);
  report.Line("");
  report.Line("Date       Time     Attributes         Size       Packed   Name");
  report.Line(kRule);
  Totals totals;
  NameMatches matches;
  std::vector<std::string> damages;  // told after the footer
  Result result = ForEachSelected(
      *reader, selection, report,
      [&](const Entry& entry, bool*) {
        report.Line(EntryLine(entry, &totals));
        return Result::kSuccess;
      },
      [&](const std::string& damage) { damages.push_back(damage); },
      &matches);
  Footer(totals, report);
  for (const std::string& damage : damages)
    ReportError(report, damage);
  return Worse(result, WarnUnmatched(selection, matches, report));
}
