// Fuzz target: the 7z reader's header parser on the input as a header
// block, then the reader on the input as a whole archive (its start
// header's CRCs set right first), decoding every folder, LZMA2 in parts
// where it resets its dictionary often enough.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/container/header_parser.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace {

class Discard : public sevenzip::FolderSink {
 public:
  Result FileStart(std::size_t) override { return Result::kSuccess; }
  Result FileData(const std::uint8_t*, std::size_t) override {
    return Result::kSuccess;
  }
  Result FileEnd(std::size_t, bool) override { return Result::kSuccess; }
};

void PutCrc(std::uint8_t* at, const std::uint8_t* data, std::size_t size) {
  uLong crc = crc32(0, data, static_cast<uInt>(size));
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Mutations rarely keep the two CRCs of the start header right; setting
// them lets the fuzzer reach the header block and the decoders behind it.
void FixStartHeader(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 32)
    return;
  std::uint64_t offset = 0, size = 0;
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | bytes[12 + i];
    size = size << 8 | bytes[20 + i];
  }
  std::uint64_t room = bytes.size() - 32;
  if (offset <= room && size <= room - offset)
    PutCrc(&bytes[28], bytes.data() + 32 + offset, size);
  PutCrc(&bytes[8], bytes.data() + 12, 20);
}

std::string ArchivePath() {
  const char* folder = getenv("TMPDIR");
  return std::string(folder ? folder : "/tmp") + "/qh-fuzz-7z-" +
         std::to_string(getpid()) + ".7z";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  sevenzip::ArchiveModel model;
  bool encoded;
  std::string error;
  sevenzip::ParseHeaderBlock(data, size, size + 32, &model, &encoded, &error);

  static const std::string path = ArchivePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  FixStartHeader(bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  std::unique_ptr<sevenzip::Reader> reader;
  if (sevenzip::Reader::Open(path, std::string("fuzz"), &reader, &error) ==
      Result::kSuccess) {
    reader->SetThreads(4);
    Discard sink;
    for (std::size_t f = 0; f < reader->folder_count(); ++f)
      reader->DecodeFolder(f, sink, &error);
  }
  std::remove(path.c_str());
  return 0;
}
