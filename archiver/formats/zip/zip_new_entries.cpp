/*
 * Writes new entries one at a time: a provisional local header, the data, then the same header
 * patched in place once CRC, method and packed size are known. WrittenEntry carries these facts
 * between the steps, and HeaderOf builds both the local and the central header from it, so that
 * the two agree. Stored and deflated files come from the pipeline set up in the constructor, while
 * BZip2 reads and compresses here. Write must follow the order of the constructor's items, since
 * next_file_ alone matches a file to its pieces.
 */
#include "archiver/formats/zip/zip_new_entries.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>

#include "archiver/deflate/crc32.h"
#include "archiver/files/source_file.h"
#include "archiver/formats/zip/zip_fields.h"
#include "archiver/formats/zip/zip_headers.h"

namespace {

constexpr std::uint16_t kStore = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint32_t kFolderAttribute = 0x10;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::size_t kChunk = 1 << 20;
// Files of AES entries from this size on keep their CRC (see HeaderOf).
constexpr std::uint64_t kAesCrcFrom = 20;
// The most that AES adds to an entry's data.
constexpr std::uint64_t kAesOverhead = kAesPrefixSize + kAesCodeSize;

std::uint16_t MethodOf(ZipCompression compression) {
  switch (compression) {
    case ZipCompression::kStore: return kStore;
    case ZipCompression::kBzip2: return kBzip2;
    default: return kDeflate;
  }
}

// Whether the pipeline reads (and deflates) the item's data.
bool Pipelined(const DiskItem& item, const ZipMethod& method) {
  // Must pick exactly the items that WriteData passes to TakePieces. If the two differed,
  // next_file_ would drift and entries would receive the data of other files.
  return item.kind == DiskKind::kFile && item.size != 0 &&
         method.compression != ZipCompression::kBzip2;
}

bool Ascii(const std::string& name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The two headers of an item's entry; *name holds its name as stored.
ZipEntryHeader HeaderOf(const DiskItem& item, const WrittenEntry& written,
                        DosTimes* times, std::string* name) {
  bool folder = item.kind == DiskKind::kFolder;
  name->assign(item.name);
  if (folder)
    *name += '/';
  ZipEntryHeader header;
  header.name = *name;
  header.flags = static_cast<std::uint16_t>(
      (Ascii(*name) ? 0 : kUtf8Flag) | (written.encrypted ? kEncryptedFlag : 0));
  // Under AES the method field only says that the entry is encrypted; the real compression goes
  // into aes_method.
  header.method = written.encrypted ? kAesMethod : written.method;
  if (written.encrypted)
    header.aes_method = written.method;
  std::int64_t seconds = item.mtime_ns / kSecond;
  header.dos_time = times->ToDos(seconds);
  if (seconds >= INT32_MIN && seconds <= INT32_MAX)
    header.unix_mtime = static_cast<std::uint32_t>(seconds);
  // AE-2 needs no CRC, its authentication code checks the data; but a
  // small file's CRC would tell its contents, so AE-2 was made for those.
  // libzip's reader checks the CRC of larger ones, as libzip writes it.
  header.crc = written.encrypted && item.size < kAesCrcFrom ? 0 : written.crc;
  header.packed = written.packed;
  header.size = folder ? 0 : item.size;
  header.offset = written.offset;
  // The Unix mode fills the upper 16 bits and the DOS attributes the lower: a folder of mode
  // 040755 (0x41ED) gives 0x41ED0010.
  header.attributes = (static_cast<std::uint32_t>(item.mode & 0xFFFF) << 16) |
                      (folder ? kFolderAttribute : 0);
  // Decided from the item's size and not from packed, so that the provisional and the final header
  // have the same length and the patch covers exactly the bytes reserved. The AES additions are
  // counted because packed may exceed the size by them.
  header.zip64_local = header.size + kAesOverhead >= 0xFFFFFFFF;
  return header;
}

// BZip2 of a file in one stream, as BZ2_bzCompress makes it.
class Bzip2Stream {
 public:
  // BZ2_bzCompressInit refuses levels outside 1 to 9, hence the clamp: level 0 becomes 1.
  explicit Bzip2Stream(int level)
      : ready_(BZ2_bzCompressInit(&stream_, std::clamp(level, 1, 9), 0, 0) ==
               BZ_OK) {}
  ~Bzip2Stream() {
    if (ready_)
      BZ2_bzCompressEnd(&stream_);
  }
  // bzip2's state points back to its bz_stream, and two copies would both end the same state.
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;

  bool ready() const { return ready_; }

  // Compresses data (all of it, at the end), handing out full buffers.
  template <typename Sink>
  bool Compress(char* data, std::size_t size, bool end, Sink sink) {
    // An empty chunk must come with end set: BZ_RUN with no input makes no progress, which bzip2
    // reports as an error.
    stream_.next_in = data;
    stream_.avail_in = static_cast<unsigned>(size);
    for (;;) {
      out_.resize(kChunk);
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<unsigned>(out_.size());
      int code = BZ2_bzCompress(&stream_, end ? BZ_FINISH : BZ_RUN);
      if (code != BZ_RUN_OK && code != BZ_FINISH_OK && code != BZ_STREAM_END)
        return false;
      sink(out_.data(), out_.size() - stream_.avail_out);
      // A chunk is done when its input is used up, though bzip2 may still hold output, which a
      // later call hands out. At the end only BZ_STREAM_END shows that everything is out, so the
      // loop goes on for as many buffers as that takes.
      if (end ? code == BZ_STREAM_END : stream_.avail_in == 0)
        return true;
    }
  }

 private:
  // Declared before ready_, whose initialiser opens it. Zeroed, it makes bzip2 use its default
  // allocator.
  bz_stream stream_{};
  bool ready_;
  std::vector<char> out_;
};

// Reads a whole file in chunks as it was found, handing each on.
template <typename Sink>
bool ReadFile(const DiskItem& item, Sink sink, std::string* problem) {
  SourceFile file(item);
  if (!file.Open(problem))
    return false;
  // A 100-byte file gets a buffer of 101 bytes and larger files at most 1 MiB; the extra byte lets
  // a read ask for more than the expected size.
  std::vector<char> chunk(static_cast<std::size_t>(
      std::min<std::uint64_t>(kChunk, item.size + 1)));
  for (;;) {
    ssize_t got = file.Read(chunk.data(), chunk.size(), problem);
    if (got < 0)
      return false;
    // The sink is also called with size 0 at the end of the file, before the loop returns. The
    // BZip2 sink relies on that call to finish its stream.
    if (!sink(chunk.data(), static_cast<std::size_t>(got)))
      return false;
    if (got == 0)
      return true;
  }
}

}  // namespace

// Both settings and out are referred to, not copied, so they must outlive this object. With no
// file to pipeline, pipeline_ stays null, and TakePieces is then not reached.
NewZipEntries::NewZipEntries(const ZipSettings& settings,
                             const std::vector<const DiskItem*>& items,
                             ZipOutput* out)
    : settings_(settings), out_(out) {
  std::vector<const DiskItem*> files;
  for (const DiskItem* item : items)
    if (Pipelined(*item, settings.method))
      files.push_back(item);
  if (!files.empty()) {
    int level = settings.method.compression == ZipCompression::kStore
                    ? 0
                    : settings.method.level;
    pipeline_ = std::make_unique<DeflatePipeline>(std::move(files), level,
                                                  settings.method.threads);
  }
}

void NewZipEntries::AppendLocal(const DiskItem& item,
                                const WrittenEntry& written,
                                std::string* out) {
  std::string name;
  AppendLocalHeader(HeaderOf(item, written, &times_, &name), out);
}

void NewZipEntries::AppendCentral(const DiskItem& item,
                                  const WrittenEntry& written,
                                  std::string* out) {
  std::string name;
  AppendCentralRecord(HeaderOf(item, written, &times_, &name), out);
}

Result NewZipEntries::Write(const DiskItem& item, WrittenEntry* written,
                            std::string* error) {
  *written = WrittenEntry();
  // Taken before the header goes out, since both the patch below and the central record need the
  // header's own position.
  written->offset = out_->Position();
  bool file = item.kind == DiskKind::kFile;
  written->encrypted = file && settings_.password.has_value();
  if (file && item.size != 0)
    written->method = MethodOf(settings_.method.compression);
  std::string header;
  // CRC and packed size are still zero here, and the method may yet change to Store; this header
  // reserves the room.
  AppendLocal(item, *written, &header);
  out_->Write(header);
  Result result = WriteData(item, written, error);
  if (result != Result::kSuccess)
    return result;
  header.clear();
  AppendLocal(item, *written, &header);
  out_->Patch(written->offset, header);
  return Result::kSuccess;
}

// Encrypts in place, so the caller's buffer no longer holds the plain data afterwards and any CRC
// must be taken before. Only the data itself is counted in packed; WriteData adds the AES prefix
// and code.
void NewZipEntries::Emit(char* data, std::size_t size, WrittenEntry* written) {
  if (written->encrypted)
    aes_.Encrypt(data, size);
  out_->Write(data, size);
  written->packed += size;
}

Result NewZipEntries::WriteData(const DiskItem& item, WrittenEntry* written,
                                std::string* error) {
  if (item.kind == DiskKind::kFolder)
    return Result::kSuccess;
  if (item.kind == DiskKind::kLink) {
    std::string target(item.LinkTarget());
    written->crc = Crc32(0, target.data(), target.size());
    Emit(target.data(), target.size(), written);
    return Result::kSuccess;
  }
  // Lies before the AES prefix, so StoreAgain replaces the prefix along with the data.
  std::uint64_t data_start = out_->Position();
  if (written->encrypted) {
    if (!aes_.Start(*settings_.password, error))
      return Result::kInternal;
    out_->Write(aes_.Prefix().data(), aes_.Prefix().size());
  }
  Result result = Result::kSuccess;
  if (written->method == kBzip2) {
    Bzip2Stream bzip2(settings_.method.level);
    std::uint32_t crc = 0;
    bool compressed = bzip2.ready() &&
        ReadFile(item, [&](char* data, std::size_t size) {
          crc = Crc32(crc, data, size);
          return bzip2.Compress(data, size, size == 0,
                                [&](char* out, std::size_t length) {
                                  Emit(out, length, written);
                                });
        }, error);
    written->crc = crc;
    // An encoder failure brings no text of its own, so it is named here unless ReadFile has
    // already described a problem. This counts on error being empty on entry.
    if (!compressed && error->empty())
      *error = "the BZip2 encoder failed on " + item.Path();
    result = compressed ? Result::kSuccess : Result::kSourceFile;
  } else if (item.size != 0) {
    result = TakePieces(written, error);
  }
  // The AES additions are not in packed yet, so this compares data with data: a 1000-byte file
  // compressed to 1000 bytes is stored again, one of 999 is kept.
  if (result == Result::kSuccess && written->method != kStore &&
      written->packed >= item.size)
    result = StoreAgain(item, data_start, written, error);
  if (result != Result::kSuccess || !written->encrypted)
    return result;
  std::array<char, kAesCodeSize> code;
  if (!aes_.Finish(&code, error))
    return Result::kInternal;
  out_->Write(code.data(), code.size());
  // Added only now, after the comparison above, and in time for the header that Write patches in.
  written->packed += kAesPrefixSize + kAesCodeSize;
  return Result::kSuccess;
}

Result NewZipEntries::TakePieces(WrittenEntry* written, std::string* error) {
  // Advanced before any piece is taken, so the count stays in step with the files even when this
  // one fails.
  std::size_t file = next_file_++;
  DeflatedPiece piece;
  for (std::size_t at = pipeline_->FirstPiece(file);
       at != pipeline_->EndPiece(file); ++at) {
    if (!pipeline_->Take(at, &piece, error))
      return Result::kSourceFile;
    // Joins the CRC so far with that of the next piece, given the piece's length, without going
    // over the bytes again. Starting from 0, the first piece yields its own CRC.
    written->crc = static_cast<std::uint32_t>(crc32_combine(
        written->crc, piece.crc, static_cast<z_off_t>(piece.length)));
    // One raw piece marks the whole entry as stored, which also keeps WriteData from storing it
    // again.
    if (piece.raw)
      written->method = kStore;
    Emit(piece.bytes.data(), piece.bytes.size(), written);
  }
  return Result::kSuccess;
}

// The file's bytes as they are over what its method made of them, read
// again: the CRC tells whether it is still the file compressed.
Result NewZipEntries::StoreAgain(const DiskItem& item, std::uint64_t data_start,
                                 WrittenEntry* written, std::string* error) {
  // The stored bytes are no more than those they replace. If 1000 bytes had become 1010, the last
  // 10 are overwritten by what follows or cut off by ZipOutput::Finish.
  out_->MoveBack(data_start);
  written->method = kStore;
  written->packed = 0;
  // Encryption starts over with the data, and the prefix is written again because the move back
  // dropped it.
  if (written->encrypted) {
    if (!aes_.Restart(error))
      return Result::kInternal;
    out_->Write(aes_.Prefix().data(), aes_.Prefix().size());
  }
  std::uint32_t crc = 0;
  bool read = ReadFile(item, [&](char* data, std::size_t size) {
    crc = Crc32(crc, data, size);
    Emit(data, size, written);
    return true;
  }, error);
  if (read && crc != written->crc)
    *error = item.Path() + " changed while it was being stored";
  return read && crc == written->crc ? Result::kSuccess : Result::kSourceFile;
}
