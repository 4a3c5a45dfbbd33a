/*
 * Drives ISA-L's inflate through the Inflater interface for raw Deflate streams. Each Step lends
 * the caller's buffers to state_, runs isal_inflate once and moves the caller's pointers by what
 * the state used up. taken_ sums the input over all steps, and StreamSize corrects it by what
 * ISA-L still holds unread.
 */
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "archiver/deflate/isal_inflater.h"

namespace {

// ISA-L counts in 32 bits.
constexpr std::size_t kMaxStep = 1u << 30;

class IsalInflater : public Inflater {
 public:
  IsalInflater() { Reset(); }

  InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                     std::uint8_t** out, std::size_t* out_left) override {
    if (state_.block_state == ISAL_BLOCK_FINISH)
      return InflateStatus::kEnd;
    state_.next_in = const_cast<std::uint8_t*>(*in);
    // Both sides are capped at 1 GiB so that they fit 32 bits: 3 GiB of input takes at least three
    // calls, each but the last returning kMore.
    state_.avail_in = static_cast<std::uint32_t>(std::min(*in_left, kMaxStep));
    state_.next_out = *out;
    state_.avail_out = static_cast<std::uint32_t>(std::min(*out_left, kMaxStep));
    std::uint32_t given_in = state_.avail_in, given_out = state_.avail_out;
    int status = isal_inflate(&state_);
    *in += given_in - state_.avail_in;
    *in_left -= given_in - state_.avail_in;
    *out += given_out - state_.avail_out;
    *out_left -= given_out - state_.avail_out;
    taken_ += given_in - state_.avail_in;
    if (status < 0)
      return InflateStatus::kDamaged;
    return state_.block_state == ISAL_BLOCK_FINISH ? InflateStatus::kEnd
                                                   : InflateStatus::kMore;
  }

  void Reset() override {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_DEFLATE;
    taken_ = 0;
  }

  // The whole bytes still in the bit buffer, and any held for a header,
  // were read past the end.
  std::uint64_t StreamSize() const override {
    // With 100 bytes taken, 19 bits left over and no held header bytes, 19 / 8 = 2 whole bytes go
    // back: the stream took 98.
    return taken_ - static_cast<std::uint64_t>(state_.read_in_length / 8) -
           static_cast<std::uint64_t>(state_.tmp_in_size);
  }

 private:
  inflate_state state_;
  std::uint64_t taken_ = 0;
};

}  // namespace

std::unique_ptr<Inflater> MakeIsalInflater() {
  return std::make_unique<IsalInflater>();
}
