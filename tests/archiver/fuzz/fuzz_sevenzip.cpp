// Fuzz target: the 7z reader's header parser on the input as a header
// block, then the reader on the input as a whole archive, decoding every
// folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archiver/formats/sevenzip/header_parser.h"
#include "archiver/formats/sevenzip/sevenzip_reader.h"

namespace {

class Discard : public sevenzip::FolderSink {
 public:
  Result FileStart(std::size_t) override { return Result::kSuccess; }
  Result FileData(const std::uint8_t*, std::size_t) override {
    return Result::kSuccess;
  }
  Result FileEnd(std::size_t, bool) override { return Result::kSuccess; }
};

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
  sevenzip::ParseHeaderBlock(data, size, size + 32, &model, &encoded);

  static const std::string path = ArchivePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::unique_ptr<sevenzip::Reader> reader;
  if (sevenzip::Reader::Open(path, std::string("fuzz"), &reader).ok()) {
    Discard sink;
    for (std::size_t f = 0; f < reader->folder_count(); ++f)
      reader->DecodeFolder(f, sink);
  }
  std::remove(path.c_str());
  return 0;
}
