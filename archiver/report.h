// The one report writer: lines for the caller's buffer, CR LF ended. A
// report too big for the buffer is cut at line ends only: it keeps its
// closing summary, then the lines that tell of a failure or a refusal,
// then its first ordinary lines, and says how many were left out. Memory
// stays within the buffer's size however many lines are added.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Report {
 public:
  // capacity: the caller's buffer size, its NUL included.
  explicit Report(std::size_t capacity);

  void Line(std::string_view text);
  // A closing line: always shown, after every ordinary line.
  void Summary(std::string_view text);
  // Whether an ordinary line (one that tells of no failure) added now is
  // kept, for now: once one is left out, all later ones are. A caller of
  // many lines need not make those, only count them with LeaveOut.
  bool TakesOrdinary() const { return dropped_rank_ < kOrdinary; }
  void LeaveOut() { Drop(kOrdinary); }
  // Copies the report into output, NUL-terminated within size bytes.
  void WriteTo(char* output, std::size_t size) const;

 private:
  // What a line tells, in the order lines are left out: ordinary lines
  // first, then failures, closing summaries last.
  enum Rank { kOrdinary, kFailure, kClosing };
  struct Stored {
    std::string text;  // CR LF included
    Rank rank;
    bool closing;
  };

  void Add(std::string_view text, bool closing);
  void Drop(Rank rank);
  // The line to leave out next, of those not dropped yet (all when
  // dropped is null): the last one of the lowest rank, or the first
  // closing summary when only those are left.
  static std::size_t Victim(const std::vector<Stored>& lines,
                            const std::vector<bool>* dropped);

  std::size_t room_;  // capacity less the NUL
  std::vector<Stored> lines_;
  std::size_t bytes_ = 0;
  std::size_t left_out_ = 0;
  // Once an ordinary line or a failure is left out, later lines of that
  // rank or below are too, so that the kept ones are the first of their
  // kind. Closing summaries are left out from the first on instead.
  int dropped_rank_ = -1;
};

// A name as it may stand in a report line: control bytes, which could end
// the line or drive a terminal, C1 controls (U+0080 to U+009F) and the
// marks that reorder text (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) become '?'.
std::string Printable(std::string_view name);
