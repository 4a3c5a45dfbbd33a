// The one report writer: lines for the caller's buffer, CR LF ended. A
// report too big for the buffer keeps its first whole lines, then a line
// that says how many were left out, then its closing summary. Memory stays
// within the buffer's size however many lines are added.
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
  // Copies the report into output, NUL-terminated within size bytes.
  void WriteTo(char* output, std::size_t size) const;

 private:
  std::size_t capacity_;
  std::vector<std::string> head_;
  std::size_t head_bytes_ = 0;
  std::size_t left_out_ = 0;
  std::vector<std::string> summary_;
};

// A name as it may stand in a report line: control bytes, which could end
// the line or drive a terminal, become '?'.
std::string Printable(std::string_view name);
