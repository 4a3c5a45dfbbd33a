#include "archiver/formats/sevenzip/read/password_check.h"

namespace sevenzip {
namespace {

// Takes the first file's data to nowhere and stops at its end.
class FirstFileCheck : public FolderSink {
 public:
  Result FileStart(std::size_t) override { return Result::kSuccess; }
  Result FileData(const std::uint8_t*, std::size_t) override {
    return Result::kSuccess;
  }
  Result FileEnd(std::size_t, bool crc_ok) override {
    crc_ok_ = crc_ok;
    return Result::kSkipped;  // enough: the decoding stops here
  }
  bool crc_ok() const { return crc_ok_; }

 private:
  bool crc_ok_ = true;
};

// The encrypted folder whose first file is smallest; false without one.
bool SmallestEncrypted(const Reader& reader, std::size_t* chosen) {
  const ArchiveModel& model = reader.model();
  bool found = false;
  for (std::size_t f = 0; f < model.folders.size(); ++f) {
    const StoredFolder& folder = model.folders.stored(f);
    if (!reader.FolderIsEncrypted(f) || folder.substream_count == 0)
      continue;
    std::uint64_t size = model.files.stored(folder.first_file).size;
    if (!found ||
        size < model.files.stored(model.folders.stored(*chosen).first_file).size)
      *chosen = f;
    found = true;
  }
  return found;
}

}  // namespace

Result CheckPasswordWhole(const Reader& reader, std::string* error) {
  std::size_t folder = 0;
  if (!SmallestEncrypted(reader, &folder))
    return Result::kSuccess;
  FirstFileCheck check;
  Result result = reader.DecodeFolder(folder, check, error);
  if (result == Result::kPassword)
    return result;
  return check.crc_ok() ? Result::kSuccess : PasswordWrong(error);
}

}  // namespace sevenzip
