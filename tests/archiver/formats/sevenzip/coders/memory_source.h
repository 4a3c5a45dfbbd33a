// A ByteSource over bytes in memory, handing out at most `step` bytes per
// read so that decoders see their input in pieces.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/byte_source.h"

class MemorySource : public sevenzip::ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes, std::size_t step = 7)
      : bytes_(std::move(bytes)), step_(step) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string*) override {
    *got = std::min({capacity, step_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + at_, *got, data);
    at_ += *got;
    return Result::kSuccess;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

inline std::unique_ptr<sevenzip::ByteSource> Memory(
    std::vector<std::uint8_t> bytes,
    std::size_t step = 7) {
  return std::make_unique<MemorySource>(std::move(bytes), step);
}

// Reads a source to its end, `step` bytes at a time at most.
inline Result ReadAll(sevenzip::ByteSource& source,
                      std::vector<std::uint8_t>* out, std::size_t step = 5,
                      std::string* error = nullptr) {
  std::string ignored;
  out->clear();
  for (;;) {
    std::uint8_t chunk[64];
    std::size_t got;
    Result result = source.Read(chunk, std::min(step, sizeof chunk), &got,
                                error != nullptr ? error : &ignored);
    if (result != Result::kSuccess || got == 0)
      return result;
    out->insert(out->end(), chunk, chunk + got);
  }
}
