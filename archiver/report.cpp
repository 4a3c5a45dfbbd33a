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

}  // namespace

Report::Report(std::size_t capacity) : capacity_(capacity) {}

void Report::Line(std::string_view text) {
  std::size_t size = text.size() + kLineEnd.size();
  if (left_out_ > 0 || head_bytes_ + size >= capacity_) {
    ++left_out_;
    return;
  }
  head_.emplace_back(text).append(kLineEnd);
  head_bytes_ += size;
}

void Report::Summary(std::string_view text) {
  summary_.emplace_back(text).append(kLineEnd);
}

void Report::WriteTo(char* output, std::size_t size) const {
  if (size == 0)
    return;
  std::string tail;
  for (const std::string& line : summary_)
    tail += line;
  std::size_t room = size - 1;
  std::size_t kept = head_.size();
  std::size_t kept_bytes = head_bytes_;
  std::size_t left_out = left_out_;
  auto tail_size = [&] {
    return tail.size() + (left_out > 0 ? OmissionLine(left_out).size() : 0);
  };
  while (kept > 0 && kept_bytes + tail_size() > room) {
    --kept;
    kept_bytes -= head_[kept].size();
    ++left_out;
  }
  if (left_out > 0)
    tail.insert(0, OmissionLine(left_out));
  std::size_t filled = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    std::memcpy(output + filled, head_[i].data(), head_[i].size());
    filled += head_[i].size();
  }
  std::size_t tail_bytes = std::min(tail.size(), room - filled);
  std::memcpy(output + filled, tail.data(), tail_bytes);
  output[filled + tail_bytes] = '\0';
}

std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return shown;
}
