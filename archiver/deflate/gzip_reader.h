// gzip members one after another, decoded through the build's Inflater,
// each member's trailer (CRC-32 and length) checked as the member ends:
// the stream check of gzip layers and the reading of a .tar.gz share it.
// Bytes after the last member that do not begin another (the zeros that
// pad a block) are ignored, as gzip itself does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/deflate/inflater.h"
#include "archiver/result_codes.h"

class GzipReader {
 public:
  // Fills data with up to size bytes of the gzip stream: *got 0 at its
  // end; another result, with error, when it cannot be read.
  using Pull = std::function<Result(void* data, std::size_t size,
                                    std::size_t* got, std::string* error)>;

  explicit GzipReader(Pull pull, std::unique_ptr<Inflater> inflater =
                                     MakeInflater());

  // Fills data with up to size decoded bytes: *got 0 once the last member
  // ended and checked out. kDamaged with error for a bad header, bad data,
  // a failed check or a cut-off stream, at the point where it is found.
  Result Read(std::uint8_t* data, std::size_t size, std::size_t* got,
              std::string* error);

 private:
  enum class State { kHeader, kBody, kTrailer, kEnd };

  Result Fill(std::size_t count, std::string* error);
  std::size_t Avail() const { return end_ - next_; }
  Result ReadHeader(std::string* error);
  Result SkipHeaderField(bool until_zero, std::size_t count,
                         std::uint32_t* sum, std::string* error);
  Result ReadBody(std::uint8_t* data, std::size_t size, std::size_t* got,
                  std::string* error);
  Result ReadTrailer(std::string* error);

  Pull pull_;
  std::unique_ptr<Inflater> inflater_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0, end_ = 0;
  bool input_ended_ = false;
  State state_ = State::kHeader;
  bool first_ = true;  // no member has begun yet
  std::uint64_t member_in_ = 0;  // the member's Deflate bytes given so far
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;  // modulo 2^32, as the trailer keeps it
};
