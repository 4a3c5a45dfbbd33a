/*
 * Inflates one entry in parts on worker jobs while the calling thread puts the results together in
 * order. Each job runs Make, which decodes into a buffer, and Settle, which waits for the window
 * before the part, replaces the marks and sums the bytes. The caller's loop in Decode walks from
 * one trusted part to the next: Follow passes the output to HandOn and continues a part whose
 * buffer was too small, and Finish compares the total size and CRC. Jobs and caller meet in the
 * slots, in the windows and in a pool of spare buffers.
 */
#include "archiver/formats/zip/deflate_parts.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archiver/deflate/crc32.h"
#include "archiver/deflate/part_inflater.h"
#include "archiver/formats/ordered_work.h"
#include "archiver/formats/zip/part_input.h"
#include "archiver/formats/zip/part_windows.h"

namespace {

constexpr std::uint16_t kDeflate = 8;
// Smaller part sizes are raised to this.
constexpr std::size_t kSmallestPart = 1 << 10;
// A part's output, at most this many times its compressed bytes; the
// reader decodes on past it itself.
constexpr std::size_t kOutputFactor = 32;
constexpr std::size_t kHandOn = 1 << 20;  // bytes per call of the sink
constexpr std::size_t kWindow = PartInflater::kWindow;

// The environment is read once, at the first call. Unset, or with no number at its start, the
// variable gives 0.
std::size_t TestPartBytes() {
  static const std::size_t bytes = [] {
    const char* value = std::getenv("QH_TEST_DEFLATE_PART");
    return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10))
                 : 0;
  }();
  return bytes;
}

using PartBuffer = std::unique_ptr<std::uint8_t[]>;

// Leaves the bytes uninitialised, so only the first filled bytes of a buffer mean anything.
PartBuffer NewBuffer(std::size_t size) {
  return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

// One per cut. The job of that cut fills it, and the reader looks at its output only after
// work_->Take for the same cut. The defaults describe a cut where no part begins: kDead and no
// buffer.
struct Slot {
  Part part;
  PartBuffer bytes;
  std::size_t filled = 0;
  PartStop stop = PartStop::kDead;
  std::string error;
  // Once the part's start is trusted: the window before it, and the sum
  // of its bytes with the marks replaced.
  const PartWindows::Window* window = nullptr;
  std::uint32_t crc = 0;
};

// Good for one Decode, as the running totals start at zero and are not reset. The fields from
// sink_ on belong to the thread that calls Decode and need no lock; spare_ is used by the jobs as
// well, hence spare_mutex_.
class PartsDecoder {
 public:
  // A buffer holds 32 times the part's compressed bytes, or one byte more than the whole entry if
  // that is less: with 1 KiB parts, 32 KiB, but 101 bytes for an entry of 100. The extra byte
  // keeps an entry of the right size from filling its buffer and lets one that is too long show.
  PartsDecoder(const CompressedReadAt& source, std::uint64_t packed,
               std::uint64_t size, std::size_t part_bytes)
      : input_(source, packed, part_bytes),
        size_(size),
        output_(static_cast<std::size_t>(std::min<std::uint64_t>(
            kOutputFactor * part_bytes, size + 1))),
        slots_(input_.Cuts()),
        windows_(input_.Cuts()) {}

  // Jobs may still be inside Run or Wait, so both are told to stop before work_ goes. It is reset
  // here because the jobs also use spare_mutex_ and spare_, which are declared after work_ and
  // would otherwise be destroyed before it.
  ~PartsDecoder() {
    input_.Halt();
    windows_.Stop();
    work_.reset();
  }

  Result Decode(unsigned threads, std::optional<std::uint32_t> crc,
                const DataSink& sink, std::string* error);

 private:
  void Make(std::size_t cut);
  void Settle(std::size_t cut, Slot* slot);
  PartBuffer Buffer();
  void GiveBack(PartBuffer buffer);
  Result Follow(std::size_t cut, PartStop* stop, std::string* error);
  Result GoOn(Slot* slot, PartStop* stop, std::string* error);
  Result HandOn(const std::uint8_t* bytes, std::size_t count,
                std::uint32_t crc, std::string* error);
  Result Finish(std::optional<std::uint32_t> crc, std::string* error) const;

  // Must stay ahead of slots_ and windows_: members are initialised in the order declared, and
  // both take their size from input_.Cuts().
  PartInput input_;
  std::uint64_t size_;
  std::size_t output_;
  std::vector<Slot> slots_;
  PartWindows windows_;
  std::unique_ptr<OrderedWork> work_;
  std::mutex spare_mutex_;
  std::vector<PartBuffer> spare_;
  // The reader's: what it handed on, its sum and last kWindow bytes.
  const DataSink* sink_ = nullptr;
  std::uint64_t handed_ = 0;
  std::uint32_t sum_ = 0;
  PartWindows::Window window_;
};

// Every buffer has output_ bytes, so any spare one fits any part. A new one is allocated after the
// lock is released.
PartBuffer PartsDecoder::Buffer() {
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (!spare_.empty()) {
      PartBuffer buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return NewBuffer(output_);
}

void PartsDecoder::GiveBack(PartBuffer buffer) {
  // A cut where no part began has no buffer to return.
  if (!buffer)
    return;
  std::lock_guard<std::mutex> lock(spare_mutex_);
  spare_.push_back(std::move(buffer));
}

// Part `cut`: from the stream's start, or from the start after its cut.
void PartsDecoder::Make(std::size_t cut) {
  Slot& slot = slots_[cut];
  try {
    if (!input_.Begin(cut, &slot.part))
      return;  // kDead: no part begins in this one
    slot.bytes = Buffer();
    slot.stop = input_.Run(&slot.part, slot.bytes.get(), output_,
                           &slot.filled, &slot.error);
    Settle(cut, &slot);
  } catch (const std::bad_alloc&) {
    slot.stop = PartStop::kFailed;
    // Follow compares this very text to choose kInternal over kDamaged, so the two must change
    // together.
    slot.error = "out of memory";
  }
}

// The part's window, once its start is trusted (part_windows.h): then its
// marks replaced and its sum.
void PartsDecoder::Settle(std::size_t cut, Slot* slot) {
  // ends_at is set only for a part that stopped at another one's start. A part that filled its
  // buffer leaves it empty, and Follow calls windows_.Give for it once GoOn has reached such a
  // start.
  PartWindows::Decoded decoded{slot->part.decoder, slot->bytes.get(),
                               slot->filled, std::nullopt};
  if (slot->stop == PartStop::kAtStart)
    decoded.ends_at = slot->part.target.cut;
  windows_.Add(cut, decoded);
  const PartWindows::Window* window = windows_.Wait(cut);
  if (window == nullptr)
    return;  // the part before ran past this one's start
  slot->window = window;
  if (slot->part.decoder->MarkedEnd() > 0 &&
      !slot->part.decoder->Resolve(0, slot->bytes.get(), slot->filled,
                                   window->bytes.data(), window->known)) {
    slot->stop = PartStop::kDamaged;
    return;
  }
  // Summed after the marks are replaced, and from 0, since the sum of the earlier parts is not
  // known here; HandOn joins the two.
  slot->crc = Crc32(0, slot->bytes.get(), slot->filled);
}

Result PartsDecoder::Decode(unsigned threads, std::optional<std::uint32_t> crc,
                            const DataSink& sink, std::string* error) {
  sink_ = &sink;
  // More workers than parts would have nothing to do.
  unsigned count = static_cast<unsigned>(
      std::min<std::size_t>(threads, input_.Cuts()));
  work_ = std::make_unique<OrderedWork>(
      input_.Cuts(), count, std::size_t{count} + 2,
      [this](std::size_t cut, unsigned) { Make(cut); },
      OrderedWork::Consumer::kWaits);
  std::size_t cut = 0;
  work_->Take(0);
  for (;;) {
    PartStop stop = PartStop::kDead;
    Result result = Follow(cut, &stop, error);
    if (result != Result::kSuccess)
      return result;
    if (stop == PartStop::kEnd)
      return Finish(crc, error);
    // The next trusted part; those between began at chance matches.
    windows_.Drop(cut);
    std::size_t next = slots_[cut].part.target.cut;
    input_.GiveBack(std::move(slots_[cut].part.kit));
    // Every cut up to the next trusted one is taken in order. If part 2 stopped at the start of
    // part 5, then 3 and 4 are taken and their buffers and kits go back for reuse, while 5 keeps
    // its own for Follow.
    for (std::size_t skipped = cut + 1; skipped <= next; ++skipped) {
      work_->Take(skipped);
      if (skipped < next) {
        GiveBack(std::move(slots_[skipped].bytes));
        input_.GiveBack(std::move(slots_[skipped].part.kit));
      }
    }
    cut = next;
  }
}

// Hands on the trusted part `cut` and, where its output filled up,
// decodes on to the data's end or the next trusted part.
Result PartsDecoder::Follow(std::size_t cut, PartStop* stop,
                            std::string* error) {
  Slot& slot = slots_[cut];
  *stop = slot.stop;
  Result result = Result::kSuccess;
  // Output goes out before the stop is judged, so bytes decoded ahead of a failure still reach the
  // sink and the error is returned afterwards.
  if (slot.bytes)
    result = HandOn(slot.bytes.get(), slot.filled, slot.crc, error);
  GiveBack(std::move(slot.bytes));
  if (result == Result::kSuccess && *stop == PartStop::kFull) {
    // The job stopped at kFull, so the reader finishes the part itself. If that ends at a later
    // part's start, window_ holds the bytes just before it, which is what that part needs to
    // replace its marks.
    result = GoOn(&slot, stop, error);
    if (result == Result::kSuccess && *stop == PartStop::kAtStart)
      windows_.Give(cut, slot.part.target.cut, window_);
  }
  if (result != Result::kSuccess)
    return result;
  if (*stop == PartStop::kDamaged) {
    *error = "the compressed data is damaged";
    return Result::kDamaged;
  }
  if (*stop == PartStop::kFailed) {
    *error = slot.error;
    return slot.error == "out of memory" ? Result::kInternal
                                         : Result::kDamaged;
  }
  return Result::kSuccess;
}

// The reader decodes on where a part's output filled up.
Result PartsDecoder::GoOn(Slot* slot, PartStop* stop, std::string* error) {
  Part& part = slot->part;
  PartBuffer scratch = NewBuffer(kHandOn);
  Result result = Result::kSuccess;
  while (result == Result::kSuccess && *stop == PartStop::kFull) {
    // Where this piece begins within the part's output, noted before Run moves on. Resolve needs
    // it, and from MarkedEnd onwards there are no marks left to replace.
    std::uint64_t at = part.produced;
    std::size_t produced = 0;
    *stop = input_.Run(&part, scratch.get(), kHandOn, &produced,
                       &slot->error);
    if (at < part.decoder->MarkedEnd() &&
        !part.decoder->Resolve(at, scratch.get(), produced,
                               slot->window->bytes.data(),
                               slot->window->known)) {
      *stop = PartStop::kDamaged;
      // The piece is not handed on; result is still kSuccess here, and Follow turns kDamaged into
      // the error.
      break;
    }
    result = HandOn(scratch.get(), produced,
                    Crc32(0, scratch.get(), produced), error);
  }
  return result;
}

// Hands count bytes whose sum is crc on: the sink, the sum and the window.
Result PartsDecoder::HandOn(const std::uint8_t* bytes, std::size_t count,
                            std::uint32_t crc, std::string* error) {
  // Tested before anything is written, so the sink never gets more than the stated size.
  if (handed_ + count > size_) {
    *error = "wrong size (stated " + std::to_string(size_) + ", decoded " +
             std::to_string(handed_ + count) + ")";
    return Result::kDamaged;
  }
  for (std::size_t done = 0; done < count;) {
    std::size_t step = std::min(kHandOn, count - done);
    if (!(*sink_)(static_cast<std::int64_t>(handed_), bytes + done, step)) {
      *error = std::string("cannot write data: ") + std::strerror(errno);
      return Result::kWriteError;
    }
    handed_ += step;
    done += step;
  }
  // Joins the two sums without reading the bytes again; the length of the second piece is all that
  // crc32_combine needs besides them.
  sum_ = static_cast<std::uint32_t>(
      crc32_combine(sum_, crc, static_cast<z_off_t>(count)));
  // The window's newest bytes stay at its end. With a 32 KiB window and a count of 10 KiB, kept is
  // 22 KiB: the last 22 KiB move to the front, which overlaps and so takes memmove, and the new 10
  // KiB follow. A count of 32 KiB or more leaves kept at 0 and replaces the whole window.
  std::size_t kept = kWindow - std::min(count, kWindow);
  std::memmove(window_.bytes.data(), window_.bytes.data() + kWindow - kept,
               kept);
  std::memcpy(window_.bytes.data() + kept, bytes + count - (kWindow - kept),
              kWindow - kept);
  // Early in the stream only the tail of the window is real data: after 10 KiB handed on, its last
  // 10 KiB.
  window_.known = static_cast<std::size_t>(
      std::min<std::uint64_t>(handed_, kWindow));
  return Result::kSuccess;
}

Result PartsDecoder::Finish(std::optional<std::uint32_t> crc,
                            std::string* error) const {
  // Only too few bytes can show up here, as HandOn already refuses too many. The size is checked
  // before the CRC, and an entry without a stated CRC skips that second check.
  if (handed_ != size_) {
    *error = "wrong size (stated " + std::to_string(size_) + ", decoded " +
             std::to_string(handed_) + ")";
    return Result::kDamaged;
  }
  if (crc && sum_ != *crc) {
    *error = "CRC failed";
    return Result::kDamaged;
  }
  return Result::kSuccess;
}

}  // namespace

bool DecodesInParts(std::uint16_t method, std::uint64_t packed,
                    unsigned threads) {
  // A threads value of 0 passes, as it stands for one per core. The inflater is made only to see
  // whether there is one, and last, so that the cheaper tests can spare it.
  if (method != kDeflate || threads == 1 || TestPartBytes() == 0 ||
      MakePartInflater() == nullptr)
    return false;
  // With the variable at 100 the part size counts as 1024, so an entry needs more than 2048 packed
  // bytes.
  return packed > 2 * std::max(TestPartBytes(), kSmallestPart);
}

Result InflateInParts(const CompressedReadAt& source, std::uint64_t packed,
                      std::uint64_t size, std::optional<std::uint32_t> crc,
                      unsigned threads, std::size_t part_bytes,
                      const DataSink& sink, std::string* error) {
  if (threads == 0)
    threads = OrderedWork::AvailableCores();
  part_bytes =
      std::max(part_bytes != 0 ? part_bytes : TestPartBytes(), kSmallestPart);
  // Catches what the calling thread fails to allocate, such as the slots or the scratch buffer in
  // GoOn. Jobs catch their own in Make and report it through the slot.
  try {
    PartsDecoder decoder(source, packed, size, part_bytes);
    return decoder.Decode(threads, crc, sink, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return Result::kInternal;
  }
}
