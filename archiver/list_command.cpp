/*
 * Prints the contents of an archive as a table with one line per selected entry, then a footer of
 * totals. RunList opens the archive, sets up the lookup of packed sizes, and has ForEachSelected
 * call back for each entry; EntryLine formats the entry and adds it to the shared Totals in the
 * same step. The footer therefore has to come after the loop.
 */
#include <ctime>
#include <string>

#include "archiver/commands.h"
#include "archiver/entry_loop.h"
#include "archiver/zip_directory.h"

namespace {

// The runs of dashes are as wide as the columns: 19 for the date, 10 for the attributes, 12 for
// each size.
constexpr const char* kRule =
    "------------------- ---------- ------------ ------------   ----";

std::string DateTime(const Entry& entry) {
  if (!entry.has_mtime)
    return std::string(19, ' ');
  std::tm local{};
  char text[32];
  // A result of another length, such as one with a five-digit year, would shift the columns, so it
  // is left blank like a missing time.
  if (localtime_r(&entry.mtime, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) != 19)
    return std::string(19, ' ');
  return text;
}

std::string Attributes(const Entry& entry) {
  // Indexed by the numeric value of EntryType, so the order must follow that enum.
  static constexpr char kTypes[] = {'-', 'd', 'l', 'h', '?'};
  std::string text(1, kTypes[static_cast<int>(entry.type)]);
  // Goes from the owner's read bit (shift 6 + 2 - 0 = 8) down to bit 0: mode 0644 gives
  // "rw-r--r--".
  for (int shift = 6; shift >= 0; shift -= 3)
    for (int bit = 0; bit < 3; ++bit)
      text += (entry.mode >> (shift + 2 - bit) & 1) ? "rwx"[bit] : '-';
  return text;
}

// Pads on the left to 12 places, all blank when the value is unknown. A longer number is not cut
// but pushes the line to the right.
std::string Number(std::int64_t value, bool known) {
  std::string digits = known ? std::to_string(value) : "";
  return std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') +
         digits;
}

// The packed size where the format tells it.
class PackedSize {
 public:
  PackedSize(const ArchiveReader& reader, const std::string& path)
      : plain_(reader.StoresEntriesPlain()),
        zip_(reader.IsZip() ? ReadZipDirectory(path).packed : PackedSizes()) {}

  bool Find(const Entry& entry, std::int64_t* packed) const {
    if (plain_) {
      *packed = entry.size;
      return entry.size_known;
    }
    auto found = zip_.find(entry.path);
    if (found == zip_.end())
      return false;
    *packed = found->second;
    return true;
  }

 private:
  bool plain_;
  PackedSizes zip_;
};

struct Totals {
  std::int64_t size = 0;
  std::int64_t packed = 0;
  bool packed_known = true;
  long files = 0;
  long folders = 0;
};

std::string EntryLine(const Entry& entry, const PackedSize& packed_size,
                      Totals* totals) {
  std::int64_t packed = 0;
  bool packed_known = packed_size.Find(entry, &packed);
  // One entry without a packed size makes the total unknown for good, and the footer then leaves
  // it blank.
  totals->packed_known = totals->packed_known && packed_known;
  totals->packed += packed;
  totals->size += entry.size;
  // Everything that is not a folder counts as a file, symbolic links included.
  ++(entry.type == EntryType::kFolder ? totals->folders : totals->files);
  std::string line = DateTime(entry) + " " + Attributes(entry) + " " +
                     Number(entry.size, entry.size_known) + " " +
                     Number(packed, packed_known) +
                     (entry.encrypted ? " * " : "   ") +
                     Printable(entry.path);
  if (entry.type == EntryType::kSymlink)
    line += " -> " + Printable(entry.link_target);
  return line;
}

void Footer(const Totals& totals, Report& report) {
  report.Summary(kRule);
  // The 30 blanks cover the date (19), a space and the attributes (10), which puts the totals
  // under their columns.
  report.Summary(std::string(30, ' ') + " " + Number(totals.size, true) +
                 " " + Number(totals.packed, totals.packed_known) + "   " +
                 std::to_string(totals.files) + " files, " +
                 std::to_string(totals.folders) + " folders");
}

}  // namespace

Result RunList(const Options& options, const Selection& selection,
               Report& report) {
  ArchiveReader reader;
  Result opened = OpenArchive(options, reader, report, false);
  if (opened != Result::kSuccess)
    return opened;
  PackedSize packed_size(reader, options.archive);
  report.Line("Archive: " + Printable(options.archive));
  report.Line("Type: " + reader.TypeName());
  report.Line("");
  report.Line("Date       Time     Attributes         Size       Packed   Name");
  report.Line(kRule);
  Totals totals;
  Result result = ForEachSelected(
      reader, selection, report, [&](const Entry& entry, bool*) {
        report.Line(EntryLine(entry, packed_size, &totals));
        return Result::kSuccess;
      });
  // Printed whatever the loop returned, so a listing that broke off still shows the totals of the
  // entries it reached.
  Footer(totals, report);
  return result;
}
