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

  sevenzip::Status Read(std::uint8_t* data,
                        std::size_t capacity,
                        std::size_t* got) override {
    *got = std::min({capacity, step_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + at_, *got, data);
    at_ += *got;
    return {};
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
inline sevenzip::Status ReadAll(sevenzip::ByteSource& source,
                                std::vector<std::uint8_t>* out,
                                std::size_t step = 5) {
  out->clear();
  for (;;) {
    std::uint8_t chunk[64];
    std::size_t got;
    sevenzip::Status status =
        source.Read(chunk, std::min(step, sizeof chunk), &got);
    if (!status.ok() || got == 0)
      return status;
    out->insert(out->end(), chunk, chunk + got);
  }
}
