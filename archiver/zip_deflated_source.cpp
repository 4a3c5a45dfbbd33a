/*
 * Feeds libzip an entry that is already deflated, joining the pieces a DeflatePipeline holds for
 * one file into one stream. libzip drives it through Callback: open goes back to the first piece,
 * reads hand out bytes and add up the CRC and packed size, and stat reports those two only once a
 * read has met the end. The state belongs to the source from its creation until the free command.
 */
#include "archiver/zip_deflated_source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

struct DeflatedState {
  DeflatedState(DeflatePipeline* from, std::size_t index, const DiskItem& file,
                std::vector<std::string>* notes)
      : pipeline(from), file(index), item(file), problems(notes) {
    zip_error_init(&error);
  }

  // The text goes to the caller's list and the code into error, which libzip fetches with
  // ZIP_SOURCE_ERROR after the -1.
  zip_int64_t Fail(const std::string& problem) {
    problems->push_back(problem);
    zip_error_set(&error, ZIP_ER_CHANGED, 0);
    return -1;
  }

  void Open() {
    next = pipeline->FirstPiece(file);
    piece.clear();
    at = 0;
    crc = 0;
    compressed = 0;
    ended = false;
  }

  zip_int64_t Read(void* data, zip_uint64_t length) {
    // A loop, so that an empty piece is passed over: returning 0 for it would mean the end of the
    // data. With a 5-byte piece and length 4, one read gives 4 bytes, the next 1, and the third
    // takes another piece.
    while (at == piece.size()) {
      if (next == pipeline->EndPiece(file)) {
        ended = true;
        return 0;
      }
      std::uint32_t piece_crc = 0;
      std::size_t piece_length = 0;
      std::string problem;
      if (!pipeline->Take(next++, &piece, &piece_crc, &piece_length, &problem))
        return Fail(problem);
      // Joins the CRC so far with the piece's own, which takes the piece's length before
      // compression. The start value 0 is the CRC of no bytes.
      crc = static_cast<std::uint32_t>(
          crc32_combine(crc, piece_crc, static_cast<z_off_t>(piece_length)));
      compressed += piece.size();
      at = 0;
    }
    std::size_t count = static_cast<std::size_t>(
        std::min<zip_uint64_t>(length, piece.size() - at));
    std::memcpy(data, piece.data() + at, count);
    at += count;
    return static_cast<zip_int64_t>(count);
  }

  zip_int64_t Stat(void* data, zip_uint64_t length) {
    zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
    if (stat == nullptr)
      return -1;
    zip_stat_init(stat);
    stat->size = item.size;
    stat->mtime = static_cast<time_t>(item.mtime_ns / 1000000000);
    // Tells libzip that the bytes it reads are already deflated.
    stat->comp_method = ZIP_CM_DEFLATE;
    stat->encryption_method = ZIP_EM_NONE;
    stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                  ZIP_STAT_ENCRYPTION_METHOD;
    if (ended) {
      stat->crc = crc;
      stat->comp_size = compressed;
      stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
    }
    return sizeof *stat;
  }

  DeflatePipeline* pipeline;
  std::size_t file;
  // Held by reference, so the DiskItem must outlive the source.
  const DiskItem& item;
  std::vector<std::string>* problems;
  zip_error_t error;
  std::size_t next = 0;
  std::vector<char> piece;
  std::size_t at = 0;
  std::uint32_t crc = 0;
  zip_uint64_t compressed = 0;
  bool ended = false;
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length,
                     zip_source_cmd_t command) {
  auto* state = static_cast<DeflatedState*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      state->Open();
      return 0;
    case ZIP_SOURCE_READ:
      return state->Read(data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT:
      return state->Stat(data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      delete state;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* MakeZipDeflatedSource(zip_t* zip, DeflatePipeline* pipeline,
                                    std::size_t file, const DiskItem& item,
                                    std::vector<std::string>* problems) {
  auto* state = new DeflatedState(pipeline, file, item, problems);
  zip_source_t* source = zip_source_function(zip, Callback, state);
  // Without a source no free command will come, so the state is deleted here.
  if (source == nullptr)
    delete state;
  return source;
}
