#include "archiver/formats/zip/deflate_pipeline.h"

#include <algorithm>
#include <exception>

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
// What ending a piece on a byte boundary adds at most: an empty stored
// block, with room to spare.
constexpr std::uint64_t kPieceEnd = 32;

}  // namespace

DeflatePipeline::Deflater::Deflater(int level) {
  ready = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflatePipeline::Deflater::~Deflater() {
  if (ready)
    deflateEnd(&stream);
}

DeflatePipeline::DeflatePipeline(std::vector<const DiskItem*> files,
                                 int level, unsigned threads)
    : files_(std::move(files)) {
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> costs;
  for (std::size_t f = 0; f < files_.size(); ++f) {
    first_.push_back(pieces_.size());
    std::uint64_t size = files_[f]->size;
    bytes += size;
    std::uint64_t offset = 0;
    do {
      std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset));
      Piece piece;
      piece.file = f;
      piece.offset = offset;
      piece.length = length;
      pieces_.push_back(std::move(piece));
      costs.push_back(length + kPieceStart);
      offset += length;
    } while (offset < size);
  }
  first_.push_back(pieces_.size());
  std::size_t count = threads != 0 ? threads : OrderedWork::AvailableCores();
  if (bytes < kSmallJob)
    count = 1;
  count = std::min({count, pieces_.size(), std::size_t{kMaxThreads}});
  for (std::size_t i = 0; i < count; ++i)
    deflaters_.push_back(std::make_unique<Deflater>(level));
  work_ = std::make_unique<OrderedWork>(
      costs, static_cast<unsigned>(count), 4 * count + 4,
      [this](std::size_t piece, unsigned worker) {
        Make(&pieces_[piece], deflaters_[worker].get());
      });
}

DeflatePipeline::~DeflatePipeline() { work_.reset(); }

void DeflatePipeline::Make(Piece* piece, Deflater* deflater) {
  piece->ok = false;
  piece->out.clear();
  try {
    const DiskItem& item = *files_[piece->file];
    if (!deflater->ready) {
      piece->error = "cannot start the Deflate encoder";
      return;
    }
    std::size_t dictionary = static_cast<std::size_t>(
        std::min<std::uint64_t>(kDictionary, piece->offset));
    deflater->input.resize(dictionary + piece->length);
    char* data = deflater->input.data() + dictionary;
    SourceFile file(item);
    if (!file.Open(&piece->error) ||
        !file.ReadAt(piece->offset - dictionary, dictionary + piece->length,
                     deflater->input.data(), &piece->error))
      return;
    z_stream& stream = deflater->stream;
    deflateReset(&stream);
    if (dictionary != 0 &&
        deflateSetDictionary(
            &stream, reinterpret_cast<const Bytef*>(deflater->input.data()),
            static_cast<uInt>(dictionary)) != Z_OK) {
      piece->error = "cannot prime the Deflate encoder";
      return;
    }
    bool last = piece->offset + piece->length == item.size;
    // Room for the empty stored block that a flush ends with.
    piece->out.resize(deflateBound(&stream, piece->length) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(piece->length);
    stream.next_out = reinterpret_cast<Bytef*>(piece->out.data());
    stream.avail_out = static_cast<uInt>(piece->out.size());
    for (;;) {
      int code = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      if (last ? code == Z_STREAM_END
               : code == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)
        break;
      if (code != Z_OK && code != Z_BUF_ERROR) {
        piece->error = "the Deflate encoder failed";
        return;
      }
      std::size_t used = piece->out.size() - stream.avail_out;
      piece->out.resize(2 * piece->out.size());
      stream.next_out = reinterpret_cast<Bytef*>(piece->out.data() + used);
      stream.avail_out = static_cast<uInt>(piece->out.size() - used);
    }
    piece->out.resize(piece->out.size() - stream.avail_out);
    piece->crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data),
              static_cast<uInt>(piece->length)));
    piece->ok = true;
  } catch (const std::exception& exception) {
    std::vector<char>().swap(piece->out);
    piece->error = std::string("cannot compress: ") + exception.what();
  }
}

std::uint64_t DeflatePipeline::BoundFrom(std::size_t index) const {
  std::size_t end = first_[pieces_[index].file + 1];
  std::uint64_t length = files_[pieces_[index].file]->size - pieces_[index].offset;
  return compressBound(static_cast<uLong>(length)) + kPieceEnd * (end - index);
}

bool DeflatePipeline::Take(std::size_t index, std::vector<char>* out,
                           std::uint32_t* crc, std::size_t* length,
                           std::string* error) {
  work_->Take(index);
  Piece& piece = pieces_[index];
  out->swap(piece.out);
  std::vector<char>().swap(piece.out);  // frees it, where = {} would not
  *crc = piece.crc;
  *length = piece.length;
  if (!piece.ok)
    *error = piece.error;
  return piece.ok;
}
