/*
 * Decodes gzip members one after another as a small state machine: Read runs the step that state_
 * names, going from header to body to trailer and back to the header, until what follows a trailer
 * is no member. Fill pulls input into buffer_, whose unread bytes lie between next_ and end_, and
 * the parsing steps check with Avail what they really got. The body passes through the Inflater,
 * while crc_ and size_ gather its output for the trailer's check.
 */
#include "archiver/deflate/gzip_reader.h"

#include <cstring>

#include "archiver/deflate/crc32.h"

namespace {

constexpr std::size_t kBuffer = 256 * 1024;
// Bytes kept before the next unread one when the buffer moves: the
// Inflater may have read that far past a member's end.
constexpr std::size_t kMargin = 16;

// The header's flags: a header CRC, an extra field, a name, a comment;
// the others are reserved.
constexpr std::uint8_t kHeaderCrc = 0x02;
constexpr std::uint8_t kExtra = 0x04;
constexpr std::uint8_t kName = 0x08;
constexpr std::uint8_t kComment = 0x10;
constexpr std::uint8_t kReserved = 0xE0;

Result Damaged(const std::string& what, std::string* error) {
  *error = "gzip check failed: " + what;
  return Result::kDamaged;
}

Result CutOff(std::string* error) {
  *error = "the gzip stream is cut off";
  return Result::kDamaged;
}

std::uint32_t Little32(const std::uint8_t* bytes) {
  // The last byte is widened before its shift, as a value from 0x80 up would otherwise reach the
  // sign bit of an int. Bytes 78 56 34 12 give 0x12345678.
  return static_cast<std::uint32_t>(bytes[0]) | bytes[1] << 8 |
         bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

GzipReader::GzipReader(Pull pull, std::unique_ptr<Inflater> inflater)
    : pull_(std::move(pull)), inflater_(std::move(inflater)),
      buffer_(kBuffer) {}

// Makes count bytes available unless the input ends first.
Result GzipReader::Fill(std::size_t count, std::string* error) {
  // Success does not promise count bytes: at the input's end fewer may be left, so callers test
  // Avail afterwards. One empty pull sets input_ended_ for good, and pull_ is not called again.
  while (Avail() < count && !input_ended_) {
    if (end_ == buffer_.size()) {
      // With next_ at 262140 and end_ at 262144, 20 bytes move to the front, next_ becomes 16 and
      // end_ 20. A pointer into buffer_ taken before a Fill may therefore be stale after it.
      std::size_t keep = next_ < kMargin ? next_ : kMargin;
      std::memmove(buffer_.data(), buffer_.data() + next_ - keep,
                   Avail() + keep);
      end_ = Avail() + keep;
      next_ = keep;
    }
    std::size_t got = 0;
    Result result = pull_(buffer_.data() + end_, buffer_.size() - end_, &got,
                          error);
    if (result != Result::kSuccess)
      return result;
    end_ += got;
    input_ended_ = got == 0;
  }
  return Result::kSuccess;
}

Result GzipReader::Read(std::uint8_t* data, std::size_t size,
                        std::size_t* got, std::string* error) {
  *got = 0;
  // A step may succeed without output (a header, a trailer, an empty member), so the loop goes on;
  // returning then would look like the end of the stream.
  while (*got == 0 && state_ != State::kEnd && size > 0) {
    Result result = Result::kSuccess;
    switch (state_) {
      case State::kHeader: result = ReadHeader(error); break;
      case State::kBody: result = ReadBody(data, size, got, error); break;
      case State::kTrailer: result = ReadTrailer(error); break;
      case State::kEnd: break;
    }
    if (result != Result::kSuccess)
      return result;
  }
  return Result::kSuccess;
}

// Another member begins with the magic bytes; anything else ends the
// stream, except at its start.
Result GzipReader::ReadHeader(std::string* error) {
  // Fewer than ten bytes are no error yet: three padding zeros after a member must end the stream
  // quietly, while a short rest that does start with the magic is cut off.
  if (Result result = Fill(10, error); result != Result::kSuccess)
    return result;
  const std::uint8_t* at = buffer_.data() + next_;
  bool magic = Avail() >= 2 && at[0] == 0x1F && at[1] == 0x8B;
  if (!magic && !first_) {
    state_ = State::kEnd;
    return Result::kSuccess;
  }
  if (!magic)
    return Damaged("not a gzip stream", error);
  if (Avail() < 10)
    return CutOff(error);
  std::uint8_t flags = at[3];
  if (at[2] != 8)
    return Damaged("unknown compression method", error);
  if (flags & kReserved)
    return Damaged("unknown header flags set", error);
  std::uint32_t sum = Crc32(0, at, 10);
  next_ += 10;
  Result result = Result::kSuccess;
  if (flags & kExtra) {
    result = Fill(2, error);
    if (result == Result::kSuccess && Avail() < 2)
      return CutOff(error);
    std::size_t length = 0;
    if (result == Result::kSuccess) {
      // The two length bytes are only peeked at, so the skip counts them too and they enter the
      // sum: 06 00 gives length 6 and skips 8 bytes.
      length = buffer_[next_] | buffer_[next_ + 1] << 8;
      result = SkipHeaderField(false, 2 + length, &sum, error);
    }
  }
  if (result == Result::kSuccess && (flags & kName))
    result = SkipHeaderField(true, 0, &sum, error);
  if (result == Result::kSuccess && (flags & kComment))
    result = SkipHeaderField(true, 0, &sum, error);
  if (result == Result::kSuccess && (flags & kHeaderCrc)) {
    // The stored check is the low 16 bits of the CRC over all header bytes before it, so these two
    // are not summed.
    result = Fill(2, error);
    if (result == Result::kSuccess && Avail() < 2)
      return CutOff(error);
    if (result == Result::kSuccess &&
        static_cast<std::uint32_t>(buffer_[next_] | buffer_[next_ + 1] << 8) !=
            (sum & 0xFFFF))
      return Damaged("header crc mismatch", error);
    next_ += 2;
  }
  if (result != Result::kSuccess)
    return result;
  // One Inflater serves all members, so it and the per-member totals start afresh here.
  inflater_->Reset();
  member_in_ = 0;
  crc_ = 0;
  size_ = 0;
  first_ = false;
  state_ = State::kBody;
  return Result::kSuccess;
}

// count bytes, or up to and with a zero byte, summed into the header CRC.
Result GzipReader::SkipHeaderField(bool until_zero, std::size_t count,
                                   std::uint32_t* sum, std::string* error) {
  for (;;) {
    if (Result result = Fill(1, error); result != Result::kSuccess)
      return result;
    if (Avail() == 0)
      return CutOff(error);
    const std::uint8_t* at = buffer_.data() + next_;
    std::size_t take = Avail();
    bool done = false;
    if (until_zero) {
      const void* zero = std::memchr(at, 0, take);
      done = zero != nullptr;
      if (done)
        take = static_cast<const std::uint8_t*>(zero) - at + 1;
    } else {
      // A field may reach past the buffered bytes; each piece is summed and passed before the next
      // Fill can overwrite it.
      done = take >= count;
      take = done ? count : take;
      count -= take;
    }
    *sum = Crc32(*sum, at, take);
    next_ += take;
    if (done)
      return Result::kSuccess;
  }
}

Result GzipReader::ReadBody(std::uint8_t* data, std::size_t size,
                            std::size_t* got, std::string* error) {
  std::uint8_t* out = data;
  std::size_t out_left = size;
  while (out_left == size) {
    if (Result result = Fill(1, error); result != Result::kSuccess)
      return result;
    // At the input's end the engine may still hold the last symbols
    // (ISA-L stops when the output is full): one more step says.
    bool input_ended = Avail() == 0;
    const std::uint8_t* in = buffer_.data() + next_;
    std::size_t in_left = Avail();
    InflateStatus status = inflater_->Step(&in, &in_left, &out, &out_left);
    std::size_t taken = Avail() - in_left;
    next_ += taken;
    member_in_ += taken;
    if (status == InflateStatus::kDamaged)
      return Damaged("invalid compressed data", error);
    if (status == InflateStatus::kNoMemory) {
      *error = "out of memory";
      return Result::kInternal;
    }
    if (status == InflateStatus::kEnd) {
      // The engine may have taken bytes beyond the stream's end. If it was given 100 and the
      // stream used 95, next_ steps back 5, onto the trailer's first byte.
      next_ -= member_in_ - inflater_->StreamSize();
      state_ = State::kTrailer;
      break;
    }
    if (input_ended && out_left == size)
      return CutOff(error);
  }
  *got = size - out_left;
  // These bytes reach the caller before the trailer is checked, so a mismatch shows only in a
  // later Read.
  crc_ = Crc32(crc_, data, *got);
  size_ += static_cast<std::uint32_t>(*got);
  return Result::kSuccess;
}

Result GzipReader::ReadTrailer(std::string* error) {
  if (Result result = Fill(8, error); result != Result::kSuccess)
    return result;
  if (Avail() < 8)
    return CutOff(error);
  const std::uint8_t* at = buffer_.data() + next_;
  if (Little32(at) != crc_)
    return Damaged("incorrect data check", error);
  if (Little32(at + 4) != size_)
    return Damaged("incorrect length check", error);
  next_ += 8;
  state_ = State::kHeader;
  return Result::kSuccess;
}
