// Lists a 7z archive through the reader, one line per file, and with -x
// decodes every folder (with -j on that many threads, and LZMA2 in parts
// on -t threads), writing each file's data to DIR/<file index>. -d opens
// the archive through a file descriptor. The tests compare both with
// independent tools.
//   sevenzip_probe [-p password] [-x DIR] [-j threads] [-t threads] [-d]
//                  archive
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace {

using sevenzip::FileRecord;

char Kind(const FileRecord& file) {
  if (file.is_anti)
    return 'a';
  if (file.IsSymlink())
    return 'l';
  return file.IsDirectory() ? 'd' : 'f';
}

void PrintTime(const sevenzip::FileTime& time) {
  if (time.defined)
    std::printf("%llu", static_cast<unsigned long long>(time.value));
  std::printf("\t");
}

void PrintFile(std::size_t index, const FileRecord& file) {
  std::printf("%zu\t%c\t%o\t%llu\t", index, Kind(file), file.UnixMode(),
              static_cast<unsigned long long>(file.size));
  PrintTime(file.mtime);
  PrintTime(file.ctime);
  PrintTime(file.atime);
  std::printf("%08x\t", file.attributes);
  if (file.has_crc)
    std::printf("%08x", file.crc);
  std::printf("\t%lld\t%d\t%d\t", static_cast<long long>(file.folder),
              file.encrypted ? 1 : 0, file.has_stream ? 0 : 1);
  if (file.has_packed_size)
    std::printf("%llu", static_cast<unsigned long long>(file.packed_size));
  std::printf("\t%s\n", file.name.c_str());
}

// Writes each file to its own output file; one per thread.
class FileWriter : public sevenzip::FolderSink {
 public:
  explicit FileWriter(std::string folder) : folder_(std::move(folder)) {}
  Result FileStart(std::size_t file) override {
    // A folder that failed inside a file left that file open.
    out_.close();
    out_.clear();
    out_.open(folder_ + "/" + std::to_string(file), std::ios::binary);
    return out_ ? Result::kSuccess : Result::kWriteError;
  }
  Result FileData(const std::uint8_t* data, std::size_t size) override {
    out_.write(reinterpret_cast<const char*>(data), size);
    return out_ ? Result::kSuccess : Result::kWriteError;
  }
  Result FileEnd(std::size_t file, bool crc_ok) override {
    out_.close();
    if (!crc_ok)
      std::printf("crc-mismatch\t%zu\n", file);
    return Result::kSuccess;
  }

 private:
  std::string folder_;
  std::ofstream out_;
};

// Decodes every folder on `threads` threads; the worst result wins, its
// text in *error.
Result DecodeAll(const sevenzip::Reader& reader, const std::string& folder,
                 int threads, std::string* error) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  Result worst = Result::kSuccess;
  auto work = [&] {
    FileWriter writer(folder);
    for (std::size_t f; (f = next++) < reader.folder_count();) {
      std::string why;
      Result result = reader.DecodeFolder(f, writer, &why);
      std::lock_guard<std::mutex> lock(mutex);
      if (result != Result::kSuccess)
        std::printf("folder\t%zu\t0x%02x\t%s\n", f, static_cast<int>(result),
                    why.c_str());
      if (Severity(result) > Severity(worst)) {
        worst = result;
        *error = why;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back(work);
  for (std::thread& thread : pool)
    thread.join();
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> password;
  std::string extract_to;
  int threads = 1;
  unsigned part_threads = 1;
  bool by_descriptor = false;
  int opt;
  while ((opt = getopt(argc, argv, "p:x:j:t:d")) != -1) {
    if (opt == 'p')
      password = optarg;
    else if (opt == 'x')
      extract_to = optarg;
    else if (opt == 'j')
      threads = std::atoi(optarg);
    else if (opt == 't')
      part_threads = static_cast<unsigned>(std::atoi(optarg));
    else if (opt == 'd')
      by_descriptor = true;
    else
      return 2;
  }
  if (optind + 1 != argc)
    return 2;
  std::unique_ptr<sevenzip::Reader> reader;
  Result result;
  std::string error;
  if (by_descriptor) {
    int fd = open(argv[optind], O_RDONLY);
    result = sevenzip::Reader::OpenDescriptor(fd, password, &reader, &error);
    close(fd);  // the reader keeps its own duplicate
  } else {
    result = sevenzip::Reader::Open(argv[optind], password, &reader, &error);
  }
  if (result == Result::kSuccess) {
    reader->SetThreads(part_threads);
    for (std::size_t i = 0; i < reader->entries().size(); ++i)
      PrintFile(i, reader->entries()[i]);
    for (std::size_t f = 0; f < reader->folder_count(); ++f) {
      if (reader->FolderUsesPpmd(f))
        std::printf("ppmd\t%zu\n", f);
    }
    if (!extract_to.empty())
      result = DecodeAll(*reader, extract_to, threads, &error);
  }
  std::printf("result\t0x%02x\t%s\n", static_cast<int>(result), error.c_str());
  return static_cast<int>(result);
}
