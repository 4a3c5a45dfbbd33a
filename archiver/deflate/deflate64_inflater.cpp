// Deflate64, decoded by our own code (no library has it): Deflate's block
// structure and codes with a 64 KiB window, length code 285 taking 16
// extra bits (lengths 3 to 65538) and distance codes 30 and 31.
//
// Input is gathered into a buffer of our own; each step that needs bits
// (a block header, a symbol with its extra bits) either completes or is
// undone whole to wait for more input, so the state between calls is
// only the block and a match still being copied.
#include <algorithm>
#include <array>
#include <vector>

#include "archiver/deflate/huffman_code.h"
#include "archiver/deflate/inflater.h"

namespace {

constexpr std::size_t kWindow = 1 << 16;
constexpr int kEndOfBlock = 256;

constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header gives the code lengths' lengths.
constexpr std::array<std::uint8_t, 19> kLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The codes of a fixed block, built once.
struct FixedCodes {
  FixedCodes() {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literals.Build(lengths.data(), 288);
    std::fill(lengths.begin(), lengths.begin() + 32, 5);
    distances.Build(lengths.data(), 32);
  }
  HuffmanCode literals, distances;
};

class Deflate64Inflater : public Inflater {
 public:
  Deflate64Inflater() : window_(kWindow) {}

  InflateStatus Step(const std::uint8_t** in, std::size_t* in_left,
                     std::uint8_t** out, std::size_t* out_left) override;
  void Reset() override;
  std::uint64_t StreamSize() const override {
    return taken_ - (input_.size() - at_) - static_cast<unsigned>(count_ / 8);
  }

 private:
  enum class Mode { kHeader, kStored, kCodes, kCopy, kEnd, kDamaged };

  // The bit reader over input_: bits_ holds count_ bits, lowest first.
  bool Need(int count) {
    return count_ >= count || Refill(count);
  }
  bool Refill(int count);
  std::uint32_t Take(int count) {
    std::uint32_t value =
        static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    bits_ >>= count;
    count_ -= count;
    return value;
  }
  struct Mark {
    std::size_t at;
    std::uint64_t bits;
    int count;
  };
  Mark Save() const { return {at_, bits_, count_}; }
  void Restore(const Mark& mark) {
    at_ = mark.at;
    bits_ = mark.bits;
    count_ = mark.count;
  }
  void Gather(const std::uint8_t** in, std::size_t* in_left);

  // Each false with mode_ unchanged when it needs more input.
  bool ReadHeader();
  bool ReadDynamicCodes();
  bool ReadCodeLengths(const HuffmanCode& code, std::uint8_t* lengths,
                       int count);
  bool ReadSymbol(const HuffmanCode& code, int* symbol) {
    Need(HuffmanCode::kMaxBits);
    int used = 0;
    *symbol = code.Decode(bits_, count_, &used);
    if (*symbol == -2)
      return false;
    if (*symbol >= 0)
      Take(used);
    return true;
  }

  void Put(std::uint8_t byte, std::uint8_t** out, std::size_t* out_left);
  void CopyStored(std::uint8_t** out, std::size_t* out_left);
  void CopyMatch(std::uint8_t** out, std::size_t* out_left);
  void DecodeCodes(std::uint8_t** out, std::size_t* out_left);

  std::vector<std::uint8_t> input_;
  std::size_t at_ = 0;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  std::uint64_t taken_ = 0;

  std::vector<std::uint8_t> window_;
  std::uint64_t written_ = 0;  // bytes out so far; the window's position
  Mode mode_ = Mode::kHeader;
  bool last_ = false;          // the block is the final one
  std::uint32_t left_ = 0;     // of a stored block or a match
  std::uint32_t distance_ = 0;
  // The block's codes: the fixed ones, or the dynamic ones read here.
  const HuffmanCode* literals_ = nullptr;
  const HuffmanCode* distances_ = nullptr;
  HuffmanCode dynamic_literals_, dynamic_distances_;
};

void Deflate64Inflater::Reset() {
  input_.clear();
  at_ = 0;
  bits_ = 0;
  count_ = 0;
  taken_ = 0;
  written_ = 0;
  mode_ = Mode::kHeader;
  last_ = false;
}

// Takes all of the caller's input; what was read is dropped first.
void Deflate64Inflater::Gather(const std::uint8_t** in, std::size_t* in_left) {
  input_.erase(input_.begin(), input_.begin() + static_cast<long>(at_));
  at_ = 0;
  input_.insert(input_.end(), *in, *in + *in_left);
  taken_ += *in_left;
  *in += *in_left;
  *in_left = 0;
}

// Fills the bit buffer as far as it goes, so that most symbols find their
// bits there without a refill.
bool Deflate64Inflater::Refill(int count) {
  while (count_ <= 56 && at_ < input_.size()) {
    bits_ |= static_cast<std::uint64_t>(input_[at_++]) << count_;
    count_ += 8;
  }
  return count_ >= count;
}

InflateStatus Deflate64Inflater::Step(const std::uint8_t** in,
                                      std::size_t* in_left,
                                      std::uint8_t** out,
                                      std::size_t* out_left) {
  Gather(in, in_left);
  for (;;) {
    Mode before = mode_;
    std::size_t room = *out_left;
    switch (mode_) {
      case Mode::kHeader:
        if (!ReadHeader())
          return InflateStatus::kMore;
        break;
      case Mode::kStored: CopyStored(out, out_left); break;
      case Mode::kCopy: CopyMatch(out, out_left); break;
      case Mode::kCodes: DecodeCodes(out, out_left); break;
      case Mode::kEnd: return InflateStatus::kEnd;
      case Mode::kDamaged: return InflateStatus::kDamaged;
    }
    if (mode_ == before && *out_left == room)
      return InflateStatus::kMore;  // no progress: input or room is out
  }
}

// A block's header, and for a dynamic block its codes; a stored block's
// lengths after the byte boundary.
bool Deflate64Inflater::ReadHeader() {
  Mark mark = Save();
  if (!Need(3))
    return false;
  last_ = Take(1) != 0;
  switch (Take(2)) {
    case 0: {
      Take(count_ % 8);
      if (!Need(32)) {
        Restore(mark);
        return false;
      }
      std::uint32_t length = Take(16), check = Take(16);
      left_ = length;
      mode_ = (length ^ check) == 0xFFFF ? Mode::kStored : Mode::kDamaged;
      return true;
    }
    case 1: {
      static const FixedCodes fixed;
      literals_ = &fixed.literals;
      distances_ = &fixed.distances;
      mode_ = Mode::kCodes;
      return true;
    }
    case 2:
      if (ReadDynamicCodes())
        return true;
      if (mode_ != Mode::kDamaged)
        Restore(mark);
      return mode_ == Mode::kDamaged;
    default:
      mode_ = Mode::kDamaged;
      return true;
  }
}

bool Deflate64Inflater::ReadDynamicCodes() {
  if (!Need(14))
    return false;
  int literal_count = static_cast<int>(Take(5)) + 257;
  int distance_count = static_cast<int>(Take(5)) + 1;
  int length_count = static_cast<int>(Take(4)) + 4;
  std::array<std::uint8_t, 19> length_lengths{};
  for (int i = 0; i < length_count; ++i) {
    if (!Need(3))
      return false;
    length_lengths[kLengthOrder[i]] = static_cast<std::uint8_t>(Take(3));
  }
  HuffmanCode length_code;
  std::array<std::uint8_t, 288 + 32> lengths{};
  if (literal_count > 286 || !length_code.Build(length_lengths.data(), 19)) {
    mode_ = Mode::kDamaged;
    return false;
  }
  if (!ReadCodeLengths(length_code, lengths.data(),
                       literal_count + distance_count))
    return false;
  if (lengths[kEndOfBlock] == 0 ||
      !dynamic_literals_.Build(lengths.data(), literal_count) ||
      !dynamic_distances_.Build(lengths.data() + literal_count,
                                distance_count)) {
    mode_ = Mode::kDamaged;
    return false;
  }
  literals_ = &dynamic_literals_;
  distances_ = &dynamic_distances_;
  mode_ = Mode::kCodes;
  return true;
}

// The literal and distance code lengths as one run, with the repeat codes
// 16 (the last length, 3 to 6 times), 17 (zeros, 3 to 10) and 18 (zeros,
// 11 to 138).
bool Deflate64Inflater::ReadCodeLengths(const HuffmanCode& code,
                                        std::uint8_t* lengths, int count) {
  for (int i = 0; i < count;) {
    int symbol = 0;
    if (!ReadSymbol(code, &symbol))
      return false;
    if (symbol < 0) {
      mode_ = Mode::kDamaged;
      return false;
    }
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    int extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    if (!Need(extra))
      return false;
    int repeat = static_cast<int>(Take(extra)) +
                 (symbol == 16 ? 3 : symbol == 17 ? 3 : 11);
    if ((symbol == 16 && i == 0) || i + repeat > count) {
      mode_ = Mode::kDamaged;
      return false;
    }
    std::uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  return true;
}

void Deflate64Inflater::Put(std::uint8_t byte, std::uint8_t** out,
                            std::size_t* out_left) {
  window_[written_++ & (kWindow - 1)] = byte;
  *(*out)++ = byte;
  --*out_left;
}

// Whole bytes still in the bit buffer come first: they were read ahead
// (the header left it on a byte boundary).
void Deflate64Inflater::CopyStored(std::uint8_t** out, std::size_t* out_left) {
  while (left_ > 0 && *out_left > 0 && count_ >= 8) {
    Put(static_cast<std::uint8_t>(Take(8)), out, out_left);
    --left_;
  }
  if (count_ == 0) {
    std::size_t count = std::min<std::size_t>(
        {left_, *out_left, input_.size() - at_});
    for (std::size_t i = 0; i < count; ++i)
      Put(input_[at_ + i], out, out_left);
    at_ += count;
    left_ -= static_cast<std::uint32_t>(count);
  }
  if (left_ == 0)
    mode_ = last_ ? Mode::kEnd : Mode::kHeader;
}

void Deflate64Inflater::CopyMatch(std::uint8_t** out, std::size_t* out_left) {
  while (left_ > 0 && *out_left > 0) {
    Put(window_[(written_ - distance_) & (kWindow - 1)], out, out_left);
    --left_;
  }
  if (left_ == 0)
    mode_ = Mode::kCodes;
}

// The hot loop, on local copies of the state: every byte stored through
// the output could otherwise alias the members, which the compiler would
// then load again for each symbol. A symbol that needs more input than
// there is is left whole for the next call, with its extra bits and its
// distance.
void Deflate64Inflater::DecodeCodes(std::uint8_t** out,
                                    std::size_t* out_left) {
  std::uint8_t* next = *out;
  std::size_t room = *out_left;
  std::uint64_t bits = bits_;
  int count = count_;
  std::size_t at = at_;
  const std::uint8_t* input = input_.data();
  std::size_t size = input_.size();
  std::uint8_t* window = window_.data();
  std::uint64_t written = written_;
  const HuffmanCode& literals = *literals_;
  const HuffmanCode& distances = *distances_;
  auto fill = [&](int wanted) {
    while (count < wanted && at < size) {
      bits |= static_cast<std::uint64_t>(input[at++]) << count;
      count += 8;
    }
    return count >= wanted;
  };
  auto take = [&](int used) {
    std::uint32_t value =
        static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << used) - 1));
    bits >>= used;
    count -= used;
    return value;
  };
  while (room > 0) {
    fill(57);
    std::uint64_t mark_bits = bits;
    int mark_count = count;
    std::size_t mark_at = at;
    int used = 0;
    int symbol = literals.Decode(bits, count, &used);
    if (symbol == -2)
      break;
    if (symbol < 0 || symbol > 285) {
      mode_ = Mode::kDamaged;
      break;
    }
    take(used);
    if (symbol < kEndOfBlock) {
      window[written++ & (kWindow - 1)] = static_cast<std::uint8_t>(symbol);
      *next++ = static_cast<std::uint8_t>(symbol);
      --room;
      continue;
    }
    if (symbol == kEndOfBlock) {
      mode_ = last_ ? Mode::kEnd : Mode::kHeader;
      break;
    }
    int index = symbol - 257;
    bool whole = fill(kLengthExtra[index]);
    std::uint32_t length = 0;
    int code = -2;
    if (whole) {
      length = kLengthBase[index] + take(kLengthExtra[index]);
      fill(HuffmanCode::kMaxBits);
      code = distances.Decode(bits, count, &used);
      whole = code != -2 && (code < 0 || fill(used + kDistanceExtra[code]));
    }
    if (!whole) {
      bits = mark_bits;
      count = mark_count;
      at = mark_at;
      break;
    }
    if (code < 0) {
      mode_ = Mode::kDamaged;
      break;
    }
    take(used);
    std::uint32_t distance = kDistanceBase[code] + take(kDistanceExtra[code]);
    if (distance > written) {
      mode_ = Mode::kDamaged;
      break;
    }
    std::uint32_t now =
        static_cast<std::uint32_t>(std::min<std::size_t>(length, room));
    for (std::uint32_t i = 0; i < now; ++i) {
      std::uint8_t byte = window[(written - distance) & (kWindow - 1)];
      window[written++ & (kWindow - 1)] = byte;
      *next++ = byte;
    }
    room -= now;
    if (now < length) {
      left_ = length - now;
      distance_ = distance;
      mode_ = Mode::kCopy;
      break;
    }
  }
  bits_ = bits;
  count_ = count;
  at_ = at;
  written_ = written;
  *out = next;
  *out_left = room;
}

}  // namespace

std::unique_ptr<Inflater> MakeDeflate64Inflater() {
  return std::make_unique<Deflate64Inflater>();
}
