// The part decoder on ISA-L, whose inflate state can be started at any
// bit (its bit buffer is part of the state) and primed with a window.
// Marks come from running two decoders over the same input, each with a
// window of its own: byte i of the window holds i's low byte in the first
// and low + 1 + high in the second (high < 128, so never the same). A
// decoded byte that is the same in both is the data's own; one that
// differs was copied from the window, from the place its two values
// give. Both take the same steps; the second stops once marks have.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "archiver/deflate/part_inflater.h"

namespace {

// ISA-L counts in 32 bits.
constexpr std::size_t kMaxStep = 1u << 30;
// The second decoder's output is kept in pieces of this size,
// kept from part to part: no copying as they grow, no fresh pages.
constexpr std::size_t kPiece = 1 << 20;

enum Run { kLow, kOther, kRuns };

class IsalPartInflater : public PartInflater {
 public:
  void StartAtStream() override {
    Start(1);
    isal_inflate_init(runs_[0].get());
    runs_[0]->crc_flag = ISAL_DEFLATE;
  }

  void StartAtBlock(const BlockStart& start,
                    std::uint8_t byte_before) override {
    Start(kRuns);
    std::array<std::uint8_t, kWindow> window;
    for (int run = 0; run < kRuns; ++run) {
      for (std::size_t i = 0; i < kWindow; ++i)
        window[i] = static_cast<std::uint8_t>(run == kLow ? i
                                                          : i + 1 + (i >> 8));
      inflate_state* state = runs_[run].get();
      isal_inflate_init(state);
      state->crc_flag = ISAL_DEFLATE;
      isal_inflate_set_dict(state, window.data(), kWindow);
      // A stored block starts from its header's three zero bits.
      state->read_in = start.skip == BlockStart::kStored
                           ? 0
                           : std::uint64_t{byte_before} >> start.skip;
      state->read_in_length =
          start.skip == BlockStart::kStored ? 3 : 8 - start.skip;
    }
  }

  InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                     std::uint8_t** out, std::size_t* out_left) override;

  bool EndsAt(const BlockStart& next,
              std::uint8_t byte_before) const override {
    const inflate_state& state = *runs_[0];
    if ((state.block_state != ISAL_BLOCK_NEW_HDR &&
         state.block_state != ISAL_BLOCK_HDR) ||
        state.tmp_out_valid != state.tmp_out_processed)
      return false;
    int left = state.read_in_length + 8 * state.tmp_in_size;
    if (next.skip != BlockStart::kStored)
      return left == 8 - next.skip;
    return left >= 3 && left <= 8 && ((byte_before >> (8 - left)) & 7) == 0;
  }

  std::uint64_t MarkedEnd() const override { return marked_end_; }

  bool Resolve(std::uint64_t at, std::uint8_t* bytes, std::size_t count,
               const std::uint8_t* window, std::size_t known) const override {
    std::uint64_t end = std::min<std::uint64_t>(at + count, marked_end_);
    for (std::uint64_t from = at; from < end;) {
      std::size_t piece = static_cast<std::size_t>(from / kPiece);
      std::size_t offset = static_cast<std::size_t>(from % kPiece);
      std::size_t length = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - from, kPiece - offset));
      if (!ResolvePiece(bytes + (from - at), length,
                        pieces_[piece].get() + offset, window, known))
        return false;
      from += length;
    }
    return true;
  }

 private:
  void Start(int runs) {
    for (int run = static_cast<int>(runs_.size()); run < runs; ++run)
      runs_.push_back(std::make_unique<inflate_state>());
    live_ = runs;
    produced_ = marked_end_ = 0;
  }

  static bool ResolvePiece(std::uint8_t* bytes, std::size_t count,
                           const std::uint8_t* other,
                           const std::uint8_t* window, std::size_t known) {
    std::size_t first_known = kWindow - known;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t high = static_cast<std::uint8_t>(other[i] - bytes[i] - 1);
      std::size_t place = bytes[i] | high << 8;
      bool marked = bytes[i] != other[i];
      if (marked && place < first_known)
        return false;
      // Without a branch: in a stretch of marks, most bytes are marks.
      bytes[i] = marked ? window[place] : bytes[i];
    }
    return true;
  }

  static int StepRun(inflate_state* state, const std::uint8_t* in,
                     std::size_t in_left, std::uint8_t* out,
                     std::size_t out_left) {
    state->next_in = const_cast<std::uint8_t*>(in);
    state->avail_in = static_cast<std::uint32_t>(in_left);
    state->next_out = out;
    state->avail_out = static_cast<std::uint32_t>(out_left);
    return isal_inflate(state);
  }

  std::uint8_t* PieceAt(std::uint64_t at) {
    std::size_t piece = static_cast<std::size_t>(at / kPiece);
    while (pieces_.size() <= piece)
      pieces_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece));
    return pieces_[piece].get() + at % kPiece;
  }

  // Follows the marks over the bytes just decoded, from the last one back
  // to the first mark; stops the second decoder once the last kWindow
  // bytes hold none.
  void TrackMarks(const std::uint8_t* bytes, const std::uint8_t* other,
                  std::size_t count) {
    std::size_t end = count;
    while (end >= 8 && std::memcmp(bytes + end - 8, other + end - 8, 8) == 0)
      end -= 8;
    while (end > 0 && bytes[end - 1] == other[end - 1])
      --end;
    if (end > 0)
      marked_end_ = produced_ + end;
    produced_ += count;
    if (produced_ - marked_end_ >= kWindow)
      live_ = 1;
  }

  std::vector<std::unique_ptr<inflate_state>> runs_;
  int live_ = 0;  // the runs in use
  // The second decoder's output, by kPiece bytes.
  std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;
  std::uint64_t produced_ = 0;
  std::uint64_t marked_end_ = 0;
};

InflateStatus IsalPartInflater::Step(const std::uint8_t** in,
                                     std::size_t* in_left, std::uint8_t** out,
                                     std::size_t* out_left) {
  inflate_state& first = *runs_[0];
  if (first.block_state == ISAL_BLOCK_FINISH)
    return InflateStatus::kEnd;
  bool marking = live_ > 1;
  std::size_t in_step = std::min(*in_left, kMaxStep);
  // While marking, a step ends with its piece.
  std::size_t out_step = std::min(
      *out_left, marking ? kPiece - produced_ % kPiece : kMaxStep);
  int status = StepRun(&first, *in, in_step, *out, out_step);
  // At the stream's end ISA-L gives back the whole bytes left in its bit
  // buffer, which for a part may be the byte before its input.
  std::size_t taken = in_step - std::min<std::size_t>(first.avail_in, in_step);
  std::size_t given = out_step - first.avail_out;
  if (marking) {
    inflate_state& other = *runs_[kOther];
    std::uint8_t* copy = PieceAt(produced_);
    int other_status = StepRun(&other, *in, in_step, copy, out_step);
    // The same input and codes take the same steps.
    if (status >= 0 &&
        (other_status < 0 || other.avail_in != first.avail_in ||
         other.avail_out != first.avail_out ||
         other.block_state != first.block_state))
      status = other_status < 0 ? other_status : ISAL_INVALID_BLOCK;
    if (status >= 0)
      TrackMarks(*out, copy, given);
  } else {
    produced_ += given;
  }
  *in += taken;
  *in_left -= taken;
  *out += given;
  *out_left -= given;
  if (status < 0)
    return InflateStatus::kDamaged;
  return first.block_state == ISAL_BLOCK_FINISH ? InflateStatus::kEnd
                                                : InflateStatus::kMore;
}

}  // namespace

std::unique_ptr<PartInflater> MakePartInflater() {
  return std::make_unique<IsalPartInflater>();
}
