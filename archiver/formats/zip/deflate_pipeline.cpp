#include "archiver/formats/zip/deflate_pipeline.h"

#include <algorithm>
#include <exception>

#include "archiver/deflate/crc32.h"
#include "archiver/files/source_file.h"

namespace {

// Big enough that priming and ending a piece cost next to nothing in time
// and size, small enough that a file of a few mebibytes spreads out.
constexpr std::size_t kPiece = 256 << 10;
constexpr std::size_t kDictionary = 32 << 10;
// Below this much data, starting threads costs more than it saves.
constexpr std::uint64_t kSmallJob = 1 << 20;
constexpr unsigned kMaxThreads = 128;
// What opening a file and starting the encoder on a piece cost, in bytes
// deflated in the same time: tiny files go many to a batch.
constexpr std::uint64_t kPieceStart = 16 << 10;

std::size_t PiecesOf(std::uint64_t size) {
  return size == 0 ? 1 : static_cast<std::size_t>((size + kPiece - 1) / kPiece);
}

}  // namespace

DeflatePipeline::Deflater::Deflater(int level) {
  ready = level == 0 || deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS,
                                     8, Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflatePipeline::Deflater::~Deflater() {
  if (ready && stream.state != nullptr)
    deflateEnd(&stream);
}

DeflatePipeline::DeflatePipeline(std::vector<const DiskItem*> files,
                                 int level, unsigned threads)
    : files_(std::move(files)), level_(level) {
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> costs;
  first_.reserve(files_.size() + 1);
  for (const DiskItem* file : files_) {
    first_.push_back(costs.size());
    bytes += file->size;
    std::size_t pieces = PiecesOf(file->size);
    for (std::size_t i = 0; i + 1 < pieces; ++i)
      costs.push_back(kPiece + kPieceStart);
    costs.push_back(file->size - (pieces - 1) * kPiece + kPieceStart);
  }
  first_.push_back(costs.size());
  std::size_t count = threads != 0 ? threads : OrderedWork::AvailableCores();
  if (bytes < kSmallJob)
    count = 1;
  count = std::min({count, costs.size(), std::size_t{kMaxThreads}});
  for (std::size_t i = 0; i < count; ++i)
    deflaters_.push_back(std::make_unique<Deflater>(level));
  std::size_t window = 4 * count + 4;
  slots_.resize(std::max<std::size_t>(
      1, OrderedWork::JobsInReach(costs, window)));
  work_ = std::make_unique<OrderedWork>(
      costs, static_cast<unsigned>(count), window,
      [this](std::size_t piece, unsigned worker) {
        Make(piece, deflaters_[worker].get());
      });
}

DeflatePipeline::~DeflatePipeline() { work_.reset(); }

void DeflatePipeline::Make(std::size_t piece, Deflater* deflater) {
  Slot& slot = slots_[piece % slots_.size()];
  slot.ok = false;
  slot.piece.raw = false;
  slot.piece.bytes.clear();
  try {
    std::size_t file = static_cast<std::size_t>(
        std::upper_bound(first_.begin(), first_.end(), piece) - first_.begin() -
        1);
    const DiskItem& item = *files_[file];
    std::uint64_t offset = (piece - first_[file]) * std::uint64_t{kPiece};
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(kPiece, item.size - offset));
    if (!deflater->ready) {
      slot.error = "cannot start the Deflate encoder";
      return;
    }
    std::size_t dictionary = level_ == 0
        ? 0
        : static_cast<std::size_t>(std::min<std::uint64_t>(kDictionary, offset));
    deflater->input.resize(dictionary + length);
    SourceFile source(item);
    if (!source.Open(&slot.error) ||
        !source.ReadAt(offset - dictionary, dictionary + length,
                       deflater->input.data(), &slot.error))
      return;
    const char* data = deflater->input.data() + dictionary;
    slot.piece.length = length;
    slot.piece.crc = Crc32(0, data, length);
    bool whole = offset == 0 && length == item.size;
    if (level_ != 0 &&
        !Deflate(deflater, dictionary, offset + length == item.size, &slot))
      return;
    // A file of one piece that Deflate made no smaller is stored: its
    // bytes are at hand, so the writer need not read it again.
    if (level_ == 0 || (whole && slot.piece.bytes.size() >= length)) {
      slot.piece.bytes.assign(data, data + length);
      slot.piece.raw = true;
    }
    slot.ok = true;
  } catch (const std::exception& exception) {
    std::vector<char>().swap(slot.piece.bytes);
    slot.error = std::string("cannot compress: ") + exception.what();
  }
}

bool DeflatePipeline::Deflate(Deflater* deflater, std::size_t dictionary,
                              bool last, Slot* slot) {
  z_stream& stream = deflater->stream;
  std::vector<char>& out = slot->piece.bytes;
  std::size_t length = slot->piece.length;
  deflateReset(&stream);
  if (dictionary != 0 &&
      deflateSetDictionary(
          &stream, reinterpret_cast<const Bytef*>(deflater->input.data()),
          static_cast<uInt>(dictionary)) != Z_OK) {
    slot->error = "cannot prime the Deflate encoder";
    return false;
  }
  // Room for the empty stored block that a flush ends with.
  out.resize(deflateBound(&stream, length) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(deflater->input.data() + dictionary);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    int code = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last ? code == Z_STREAM_END
             : code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)
      break;
    if (code != Z_OK && code != Z_BUF_ERROR) {
      slot->error = "the Deflate encoder failed";
      return false;
    }
    std::size_t used = out.size() - stream.avail_out;
    out.resize(2 * out.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(out.size() - used);
  }
  out.resize(out.size() - stream.avail_out);
  return true;
}

bool DeflatePipeline::Take(std::size_t piece, DeflatedPiece* out,
                           std::string* error) {
  work_->Take(piece);
  Slot& slot = slots_[piece % slots_.size()];
  // Moved out, so that the ring holds the pieces in reach, not the
  // buffers of every piece it ever held.
  out->bytes = std::move(slot.piece.bytes);
  slot.piece.bytes = {};
  out->crc = slot.piece.crc;
  out->length = slot.piece.length;
  out->raw = slot.piece.raw;
  if (!slot.ok)
    *error = slot.error;
  return slot.ok;
}
