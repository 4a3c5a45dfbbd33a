/*
 * Collects report lines within a fixed number of bytes and writes them as one zero-terminated
 * text. Add ranks each line and, when room runs out, drops the least important ones; WriteTo
 * repeats that choice for the size of the caller's buffer without changing what is stored. Both
 * use Victim to pick the line to go and count what was left out, so the text can say how many
 * lines are missing.
 */
#include "archiver/report.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string OmissionLine(std::size_t count) {
  return "... " + std::to_string(count) +
         (count == 1 ? " line" : " lines") + " left out ..." +
         std::string(kLineEnd);
}

bool TellsOfFailure(std::string_view text) {
  for (std::string_view word : {"FAILED", "Refused", "Error", "Warning"})
    if (text.substr(0, word.size()) == word)
      return true;
  return false;
}

// The length of the UTF-8 sequence at text's start that a report masks, or
// 0: a C1 control (C2 80..9F) or a mark that reorders text.
std::size_t MaskedSequence(std::string_view text) {
  // Reads 0 past the end, so a sequence cut short matches none of the ranges.
  auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
    return 2;
  if (byte(0) == 0xD8 && byte(1) == 0x9C)  // U+061C
    return 2;
  if (byte(0) != 0xE2)
    return 0;
  // E2 80 AA..AE is U+202A to U+202E, E2 80 8E and 8F are U+200E and U+200F, and E2 81 A6..A9 is
  // U+2066 to U+2069.
  unsigned second = byte(1), third = byte(2);
  bool marks_80 = second == 0x80 && ((third >= 0xAA && third <= 0xAE) ||
                                     third == 0x8E || third == 0x8F);
  bool isolates = second == 0x81 && third >= 0xA6 && third <= 0xA9;
  return marks_80 || isolates ? 3 : 0;
}

}  // namespace

// One byte is kept back for the closing zero; a capacity of 0 is handled apart because the
// subtraction would wrap around.
Report::Report(std::size_t capacity)
    : room_(capacity == 0 ? 0 : capacity - 1) {}

void Report::Line(std::string_view text) { Add(text, false); }

void Report::Summary(std::string_view text) { Add(text, true); }

void Report::Add(std::string_view text, bool closing) {
  Rank rank = TellsOfFailure(text) ? kFailure
              : closing              ? kClosing
                                     : kOrdinary;
  std::size_t size = text.size() + kLineEnd.size();
  // Once a line of some rank has been dropped, later ones of that rank or below are refused too,
  // so the kept lines of a rank are its first ones, without gaps.
  if (rank <= dropped_rank_ || size > room_) {
    Drop(rank);
    return;
  }
  lines_.push_back({std::string(text).append(kLineEnd), rank, closing});
  bytes_ += size;
  while (bytes_ > room_) {
    std::size_t victim = Victim(lines_, nullptr);
    bytes_ -= lines_[victim].text.size();
    Drop(lines_[victim].rank);
    lines_.erase(lines_.begin() + victim);
  }
}

void Report::Drop(Rank rank) {
  ++left_out_;
  // Dropping a summary must not raise the mark, or the later summaries, which matter more, would
  // be refused.
  if (rank != kClosing)
    dropped_rank_ = std::max<int>(dropped_rank_, rank);
}

std::size_t Report::Victim(const std::vector<Stored>& lines,
                           const std::vector<bool>* dropped) {
  auto live = [&](std::size_t i) {
    return dropped == nullptr || !(*dropped)[i];
  };
  // The scan only goes down from here, so kClosing has to be the highest rank. Among lines of a
  // lower rank the last one is chosen, among summaries the first.
  Rank lowest = kClosing;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (live(i))
      lowest = std::min(lowest, lines[i].rank);
  // The last summary is the one that sums up: earlier ones go first.
  std::size_t victim = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (live(i) && lines[i].rank == lowest &&
        (victim == lines.size() || lowest != kClosing))
      victim = i;
  return victim;
}

void Report::WriteTo(char* output, std::size_t size) const {
  if (size == 0)
    return;
  std::size_t room = size - 1;
  std::vector<bool> dropped(lines_.size(), false);
  std::size_t bytes = bytes_, left_out = left_out_, kept = lines_.size();
  // Measured anew each time, as the line grows with the count: 25 bytes for 1 line, 26 for 2. The
  // first drop also adds this line, so a single drop may not be enough.
  auto omission = [&] {
    return left_out > 0 ? OmissionLine(left_out).size() : 0;
  };
  // When only closing summaries are left and they fit without the count of
  // lines left out, the count goes rather than they.
  while (kept > 0 && bytes + omission() > room) {
    std::size_t victim = Victim(lines_, &dropped);
    if (lines_[victim].rank == kClosing && bytes <= room)
      break;
    dropped[victim] = true;
    bytes -= lines_[victim].text.size();
    --kept;
    ++left_out;
  }
  std::size_t filled = 0;
  auto put = [&](const std::string& line) {
    std::memcpy(output + filled, line.data(), line.size());
    filled += line.size();
  };
  // Two passes put the summaries last, with the count of missing lines just before them; within
  // each pass the lines keep the order in which they were added.
  for (bool closing : {false, true}) {
    if (closing && left_out > 0 && bytes + omission() <= room)
      put(OmissionLine(left_out));
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (!dropped[i] && lines_[i].closing == closing)
        put(lines_[i].text);
  }
  // The loop above left at most size - 1 bytes to write, so this index is within the buffer.
  output[filled] = '\0';
}

std::string Printable(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A masked sequence becomes a single '?', however many bytes it has. Line breaks are masked as
    // well, so a name cannot spread over several report lines.
    std::size_t masked = MaskedSequence(name.substr(i));
    if (masked > 0 || c < 0x20 || c == 0x7F) {
      shown += '?';
      i += masked > 0 ? masked : 1;
    } else {
      shown += name[i++];
    }
  }
  return shown;
}
