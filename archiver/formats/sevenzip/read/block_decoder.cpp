#include "archiver/formats/sevenzip/read/block_decoder.h"

#include <algorithm>

#include "archiver/deflate/crc32.h"
#include "archiver/files/fd_io.h"
#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

constexpr std::size_t kChunk = 1 << 18;
// LZMA2 is cut into parts of at least this much: smaller ones cost a
// decoder's start and a hand-over between threads each for little.
constexpr std::uint64_t kMinPart = std::uint64_t{4} << 20;
// Sizes summed from packed streams stay far below this; it stops overflow.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

// The folder's data, checked against the folder's CRC at its end.
class FolderStream {
 public:
  FolderStream(const Folder& folder, std::unique_ptr<ByteSource> top)
      : folder_(folder), top_(std::move(top)) {}

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) {
    if (Result result = top_->Read(data, capacity, got, error);
        result != Result::kSuccess || !folder_.has_crc)
      return result;
    crc_ = Crc32(crc_, data, *got);
    if (*got == 0 && crc_ != folder_.crc)
      return Damaged("the CRC does not match", error);
    return Result::kSuccess;
  }

 private:
  const Folder& folder_;
  std::unique_ptr<ByteSource> top_;
  std::uint32_t crc_ = 0;
};

struct ChainBuilder {
  const ArchiveModel& model;
  const Folder& folder;
  int fd;
  KeyCache& keys;
  PartBudget* budget;  // nullptr: every stream decoded as one

  // The source of the folder's out stream `out`: its coder over its inputs,
  // each bound to another coder's out stream or to a packed stream.
  // `*most` is the most it can yield, whatever the header claims.
  Result Build(std::uint32_t out, std::unique_ptr<ByteSource>* source,
               std::uint64_t* most, std::string* error) {
    std::uint32_t first_in = 0, first_out = 0;
    std::size_t c = 0;
    for (; first_out + folder.coders[c].out_streams <= out; ++c) {
      first_in += folder.coders[c].in_streams;
      first_out += folder.coders[c].out_streams;
    }
    const CoderRecord& coder = folder.coders[c];
    if (Result result = CheckCoder(coder, error); result != Result::kSuccess)
      return result;
    if ((*source = BuildParts(coder, first_in, out, most)) != nullptr)
      return Result::kSuccess;
    Sources inputs(coder.in_streams);
    std::uint64_t input_bytes = 0;
    for (std::uint32_t k = 0; k < coder.in_streams; ++k) {
      std::uint64_t input_most;
      if (Result result =
              BuildInput(first_in + k, &inputs[k], &input_most, error);
          result != Result::kSuccess)
        return result;
      input_bytes =
          std::min(input_bytes + std::min(input_most, kNoLimit), kNoLimit);
    }
    *most = std::min(folder.unpack_sizes[out],
                     MaxOutput(coder.method, input_bytes));
    return MakeDecoder(coder, std::move(inputs), folder.unpack_sizes[out],
                       input_bytes, keys, source, error);
  }

  // LZMA2 read straight from a packed stream, decoded in parts where it
  // can be; nullptr where not. Never behind AES (whose packed stream is no
  // LZMA2) nor beside BCJ2, whose streams are read by turns.
  std::unique_ptr<ByteSource> BuildParts(const CoderRecord& coder,
                                         std::uint32_t in, std::uint32_t out,
                                         std::uint64_t* most) {
    const PackStream* stream = PackedInput(in);
    if (budget == nullptr || coder.method != kMethodLzma2 ||
        stream == nullptr || stream->has_crc ||
        FolderUsesMethod(folder.coders, kMethodAes) ||
        FolderUsesMethod(folder.coders, kMethodBcj2))
      return nullptr;
    int file = fd;
    std::uint64_t start = stream->offset;
    ReadAt read = [file, start](std::uint64_t offset, std::uint8_t* data,
                                std::size_t size) {
      return PreadFully(file, data, size, start + offset) ==
             static_cast<ssize_t>(size);
    };
    // The chunks add up to this size, or no parts are made.
    *most = folder.unpack_sizes[out];
    return MakeLzma2PartsDecoder(coder, std::move(read), stream->size,
                                 folder.unpack_sizes[out], kMinPart, *budget);
  }

  Result BuildInput(std::uint32_t in, std::unique_ptr<ByteSource>* source,
                    std::uint64_t* most, std::string* error) {
    for (const BindPair& pair : folder.bind_pairs) {
      if (pair.in_index == in)
        return Build(pair.out_index, source, most, error);
    }
    const PackStream& stream = *PackedInput(in);
    *most = stream.size;
    *source = MakePackSource(fd, stream.offset, stream.size, stream.has_crc,
                             stream.crc);
    return Result::kSuccess;
  }

  // The packed stream that in stream `in` reads; nullptr where another
  // coder's output is bound to it.
  const PackStream* PackedInput(std::uint32_t in) const {
    for (const BindPair& pair : folder.bind_pairs)
      if (pair.in_index == in)
        return nullptr;
    auto packed = std::find(folder.packed_streams.begin(),
                            folder.packed_streams.end(), in);
    return &model.pack_streams[folder.first_pack_stream +
                               (packed - folder.packed_streams.begin())];
  }
};

Result MapForEncryption(const Folder& folder, Result result,
                        std::string* error) {
  if (result == Result::kDamaged &&
      FolderUsesMethod(folder.coders, kMethodAes))
    return PasswordWrong(error);
  return result;
}

Result OpenFolder(const ArchiveModel& model, const Folder& folder, int fd,
                  KeyCache& keys, PartBudget* budget,
                  std::unique_ptr<FolderStream>* stream, std::string* error) {
  std::unique_ptr<ByteSource> top;
  ChainBuilder builder{model, folder, fd, keys, budget};
  std::uint64_t most;
  if (Result result = builder.Build(folder.main_out_stream, &top, &most, error);
      result != Result::kSuccess)
    return result;
  *stream = std::make_unique<FolderStream>(folder, std::move(top));
  return Result::kSuccess;
}

// Hands one file's `size` bytes to the sink; `*crc_ok` says if they match.
Result DecodeFile(FolderStream& stream, const StoredFile& file,
                  std::vector<std::uint8_t>& buffer, FolderSink& sink,
                  bool* crc_ok, std::string* error) {
  std::uint32_t crc = 0;
  for (std::uint64_t left = file.size; left > 0;) {
    std::size_t got;
    std::size_t want = ReadSize(buffer.size(), left);
    if (Result result = stream.Read(buffer.data(), want, &got, error);
        result != Result::kSuccess)
      return result;
    if (got == 0)
      return CutOff(error);
    crc = Crc32(crc, buffer.data(), got);
    left -= got;
    if (Result result = sink.FileData(buffer.data(), got);
        result != Result::kSuccess)
      return Fail(result, "", error);
  }
  *crc_ok = !file.Has(StoredFile::kHasCrc) || crc == file.crc;
  return Result::kSuccess;
}

Result DecodeFiles(const ArchiveModel& model, std::size_t index,
                   FolderStream& stream, FolderSink& sink, std::string* error) {
  const Folder& folder = model.folders[index];
  // Small folders are common (a file each when not solid): a buffer of
  // their size, not a whole chunk to clear.
  std::vector<std::uint8_t> buffer(ReadSize(kChunk, folder.UnpackSize()) + 1);
  bool all_ok = true;
  std::uint64_t done = 0;
  for (std::size_t f = folder.first_file;
       done < folder.substream_count && f < model.files.size(); ++f) {
    const StoredFile& file = model.files.stored(f);
    if (file.folder != static_cast<std::int64_t>(index))
      continue;
    ++done;
    bool crc_ok = false;
    if (Result result = sink.FileStart(f); result != Result::kSuccess)
      return Fail(result, "", error);
    if (Result result = DecodeFile(stream, file, buffer, sink, &crc_ok, error);
        result != Result::kSuccess)
      return result;
    all_ok = all_ok && crc_ok;
    if (Result result = sink.FileEnd(f, crc_ok); result != Result::kSuccess)
      return Fail(result, "", error);
  }
  std::size_t got;
  if (Result result = stream.Read(buffer.data(), buffer.size(), &got, error);
      result != Result::kSuccess)
    return result;
  if (got != 0)
    return Damaged("the folder holds more data than its files", error);
  return all_ok ? Result::kSuccess : Damaged("the CRC does not match", error);
}

}  // namespace

bool FolderUsesMethod(const std::vector<CoderRecord>& coders,
                      std::uint64_t method) {
  return std::any_of(coders.begin(), coders.end(),
                     [&](const CoderRecord& c) { return c.method == method; });
}

Result DecodeFolderFiles(const ArchiveModel& model, std::size_t index, int fd,
                         KeyCache& keys, PartBudget* budget, FolderSink& sink,
                         std::string* error) {
  const Folder& folder = model.folders[index];
  std::unique_ptr<FolderStream> stream;
  Result result = OpenFolder(model, folder, fd, keys, budget, &stream, error);
  if (result == Result::kSuccess)
    result = DecodeFiles(model, index, *stream, sink, error);
  return MapForEncryption(folder, result, error);
}

Result DecodeFolderToMemory(const ArchiveModel& model, std::size_t index,
                            int fd, KeyCache& keys, std::uint64_t limit,
                            std::vector<std::uint8_t>* data,
                            std::string* error) {
  const Folder& folder = model.folders[index];
  if (folder.UnpackSize() > limit)
    return Fail(Result::kUnsupported, "the header is too large", error);
  std::unique_ptr<FolderStream> stream;
  Result result =
      OpenFolder(model, folder, fd, keys, nullptr, &stream, error);
  data->clear();
  // Grown as data arrives, never reserved from the claimed size.
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::size_t got = 1; result == Result::kSuccess && got > 0;) {
    result = stream->Read(chunk.data(), chunk.size(), &got, error);
    if (result == Result::kSuccess)
      data->insert(data->end(), chunk.begin(), chunk.begin() + got);
  }
  return MapForEncryption(folder, result, error);
}

}  // namespace sevenzip
