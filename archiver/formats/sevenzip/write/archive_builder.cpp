/*
 * Writes a new 7z archive from an old one and files on disk, following a plan with a step for each
 * old entry. A layout is gathered first: old folders to copy as they are, entries without data,
 * and entries to compress, whether from disk or unpacked from old folders. Then the copied folders
 * are written, the new ones are compressed, and encrypted if there is a key, and the header comes
 * last. The folder and file lists are filled in the order of these writes, so that order must not
 * change on one side alone.
 */
#include "archiver/formats/sevenzip/write/archive_builder.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "archiver/formats/sevenzip/coders/aes_encoder.h"
#include "archiver/formats/sevenzip/write/block_copy.h"
#include "archiver/formats/sevenzip/write/block_encoder.h"
#include "archiver/formats/sevenzip/write/header_encoder.h"
#include "archiver/formats/sevenzip/write/old_entries.h"
#include "archiver/formats/sevenzip/write/solid_plan.h"

namespace sevenzip {

namespace {

constexpr std::uint64_t kSignatureSize = 32;

// x86 executables and libraries by their extension, for -mf=on.
bool IsExecutable(const std::string& name) {
  static const std::set<std::string> kExtensions = {
      "exe", "dll", "sys", "ocx", "cpl", "scr", "drv", "efi", "com", "ax"};
  return kExtensions.count(ExtensionOf(name)) != 0;
}

HeaderFile RecordOf(const DiskItem& item) {
  HeaderFile record;
  record.name = item.name;
  record.is_dir = item.kind == DiskKind::kFolder;
  // An empty file has no stream, while a link has one in any case, as its target is its data.
  record.has_stream = item.kind == DiskKind::kLink ||
                      (item.kind == DiskKind::kFile && item.size > 0);
  // Nanoseconds become steps of 100 ns, then move from the Unix epoch to that of FILETIME:
  // 1,500,000,000 ns are 15,000,000 steps before the offset is added.
  record.mtime = static_cast<std::uint64_t>(item.mtime_ns / 100 +
                                            kFiletimeToUnix);
  mode_t type = record.is_dir ? S_IFDIR
                : item.kind == DiskKind::kLink ? S_IFLNK : S_IFREG;
  // The Unix mode sits in the high 16 bits: a file of mode 0644 gives 0100644, or 0x81A4, and so
  // 0x81A40000. A mode without the owner's write bit, such as 0444, also sets the read-only
  // attribute, for readers that go by Windows attributes.
  record.attributes = kAttributeUnixExtension |
                      (static_cast<std::uint32_t>(type | (item.mode & 07777)) << 16) |
                      (record.is_dir ? kAttributeDirectory : 0) |
                      ((item.mode & 0200) == 0 ? kAttributeReadOnly : 0);
  return record;
}

// An entry that deletes its name when it is extracted.
HeaderFile AntiItem(HeaderFile record) {
  record.has_stream = false;
  record.anti = true;
  return record;
}

// Everything the new archive holds, before it is written.
struct Layout {
  std::vector<std::size_t> copied;  // old folders, in order
  std::vector<HeaderFile> empties;  // entries without data
  std::vector<HeaderFile> streamed;  // new entries with data
  std::vector<InputItem> inputs;     // one per streamed entry
  std::vector<std::size_t> reencoded;  // old entries unpacked for it
};

// Decides folder by folder what can be copied. Take a folder with files A and B: if B is replaced,
// the folder is used but not whole, so A is unpacked and compressed again. With both kept it is
// copied, and with neither kept it is not used and drops out.
void CopyOrReencode(const OldSource& old, const Plan& plan, Layout* layout) {
  const OldHeader& archive = old.archive;
  std::vector<bool> whole(archive.folders.size(), true);
  std::vector<bool> used(archive.folders.size(), false);
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    std::size_t folder = archive.file_folder[i];
    if (folder == kNoFolder)
      continue;
    if (plan.old_steps[i] == Step::kKeep)
      used[folder] = true;
    else
      whole[folder] = false;
  }
  // A folder whose CRCs are not all known is not copied even if all its files are kept; they are
  // compressed again.
  for (std::size_t f = 0; f < archive.folders.size(); ++f)
    whole[f] = whole[f] && archive.folders[f].crcs_known;
  for (std::size_t f = 0; f < archive.folders.size(); ++f)
    if (used[f] && whole[f])
      layout->copied.push_back(f);
  // Kept entries of whole folders go into no list here, since CopyFolders is handed the header's
  // lists itself.
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    std::size_t folder = archive.file_folder[i];
    if (plan.old_steps[i] == Step::kAnti)
      layout->empties.push_back(AntiItem(archive.files[i]));
    if (plan.old_steps[i] != Step::kKeep)
      continue;
    if (folder == kNoFolder)
      layout->empties.push_back(archive.files[i]);
    else if (!whole[folder])
      layout->reencoded.push_back(i);
  }
}

// Replacements come first, in the order of the old entries, then the added files. Those without
// data join the empties, and the others go into streamed and inputs in pairs, so that one index
// fits both.
void AddFromDisk(const Plan& plan, const DiskScan& disk, Layout* layout) {
  std::vector<std::size_t> items;
  for (std::size_t i = 0; i < plan.old_steps.size(); ++i)
    if (plan.old_steps[i] == Step::kReplace)
      items.push_back(plan.replace_by[i]);
  items.insert(items.end(), plan.added.begin(), plan.added.end());
  for (std::size_t index : plan.anti_added)
    layout->empties.push_back(AntiItem(RecordOf(disk.items()[index])));
  for (std::size_t index : items) {
    const DiskItem& item = disk.items()[index];
    HeaderFile record = RecordOf(item);
    if (!record.has_stream) {
      layout->empties.push_back(record);
      continue;
    }
    InputItem input;
    // Points into disk, which must outlive the encoding.
    input.disk = &item;
    input.size = item.size;  // a link's: its target's length
    layout->streamed.push_back(record);
    layout->inputs.push_back(input);
  }
}

// Only a chain of exactly one LZMA or LZMA2 coder gets the x86 filter. settings.coders must not be
// empty, as its front is read first.
bool FilterExecutables(const WriteSettings& settings) {
  CoderKind kind = settings.coders.front().kind;
  return settings.exe_filter && settings.coders.size() == 1 &&
         (kind == CoderKind::kLzma || kind == CoderKind::kLzma2);
}

std::vector<NewFolder> PlanFolders(const Layout& layout,
                                   const WriteSettings& settings,
                                   std::vector<std::vector<std::size_t>>* blocks) {
  std::vector<PlannedFile> planned;
  bool filter = FilterExecutables(settings);
  // Class 1 marks an executable to be filtered; with the filter off, every file is class 0.
  for (std::size_t i = 0; i < layout.streamed.size(); ++i)
    planned.push_back({layout.streamed[i].name, layout.inputs[i].size,
                       filter && IsExecutable(layout.streamed[i].name) ? 1 : 0});
  *blocks = PlanBlocks(planned, settings.solid);
  std::vector<NewFolder> folders;
  for (const std::vector<std::size_t>& block : *blocks) {
    std::vector<InputItem> items;
    for (std::size_t index : block)
      items.push_back(layout.inputs[index]);
    NewFolder folder{settings.coders, FolderInput(std::move(items)),
                     settings.bindings};
    // The first file's class decides for the whole block, so a block must not mix classes. The
    // filter goes to the head of the chain, as it must change the branch addresses before the
    // compressor sees them.
    if (planned[block.front()].coder_class == 1) {
      CoderSpec bcj;
      bcj.kind = CoderKind::kBranch;
      bcj.name = "BCJ";
      bcj.filter = LZMA_FILTER_X86;
      folder.chain.insert(folder.chain.begin(), bcj);
    }
    folders.push_back(std::move(folder));
  }
  return folders;
}

// Encrypts each packed stream of a folder with its own IV as it goes by.
class EncryptingSink {
 public:
  EncryptingSink(const AesKey& key, int fd) : key_(key), fd_(fd) {}

  bool Write(std::size_t stream, const std::uint8_t* data, std::size_t size,
             std::string* error) {
    // Streams must come numbered from 0 without gaps, each whole before the next. Stream 0 meets
    // an empty list and starts the first encoder; its later pieces compare 0 with 1 and go on with
    // it; stream 1 then matches, so stream 0 is padded and a second encoder starts.
    if (stream == encoders_.size() && !(EndStream(error) && Begin(error)))
      return false;
    out_.clear();
    encoders_.back()->Update(data, size, &out_);
    padded_.back() += out_.size();
    return WriteBytes(fd_, out_.data(), out_.size(), error);
  }
  // Pads the last stream and puts the AES coders into the record.
  bool Finish(HeaderFolder* record, std::string* error) {
    // To be called once, after the last Write: no further stream comes to end the last one.
    if (!EndStream(error))
      return false;
    std::vector<HeaderCoder> coders;
    for (const auto& encoder : encoders_)
      coders.push_back(encoder->Record());
    AddAes(coders, padded_, record);
    return true;
  }

 private:
  bool Begin(std::string* error) {
    encoders_.push_back(std::make_unique<AesEncoder>());
    padded_.push_back(0);
    return encoders_.back()->Start(key_, error);
  }
  bool EndStream(std::string* error) {
    if (encoders_.empty())
      return true;
    out_.clear();
    encoders_.back()->Finish(&out_);
    padded_.back() += out_.size();
    return WriteBytes(fd_, out_.data(), out_.size(), error);
  }

  // Held by reference, so the key must outlive the sink.
  const AesKey& key_;
  int fd_;
  std::vector<std::unique_ptr<AesEncoder>> encoders_;
  std::vector<std::uint64_t> padded_;
  std::vector<std::uint8_t> out_;
};

// One new folder's packed streams, encrypted when a key is given.
Result WriteNewFolder(FolderEncoder* encoder, std::size_t index,
                      const std::optional<AesKey>& key, int fd,
                      HeaderFolder* record, std::string* error) {
  // The encoder learns only that the sink failed, so the reason is kept here and replaces its
  // message below.
  std::string write_error;
  std::optional<EncryptingSink> encrypting;
  if (key)
    encrypting.emplace(*key, fd);
  auto sink = [&](std::size_t stream, const std::uint8_t* data,
                  std::size_t size) {
    return encrypting ? encrypting->Write(stream, data, size, &write_error)
                      : WriteBytes(fd, data, size, &write_error);
  };
  Result result = encoder->Write(index, sink, record, error);
  if (result == Result::kSuccess && encrypting &&
      !encrypting->Finish(record, &write_error))
    result = Result::kWriteError;
  if (!write_error.empty())
    *error = write_error;
  return result;
}

// The kept entries of the old folders that change, unpacked to be
// compressed again with the new files.
Result AddUnpacked(const OldSource& old, const WriteSettings& settings,
                   Layout* layout, UnpackedEntries* unpacked,
                   std::string* error) {
  if (layout->reencoded.empty())
    return Result::kSuccess;
  Result result =
      UnpackOldEntries(old.path, layout->reencoded, settings.password,
                       settings.threads, unpacked, error);
  if (result != Result::kSuccess)
    return result;
  for (std::size_t i = 0; i < layout->reencoded.size(); ++i) {
    // The unpacked items match reencoded index by index. The entry keeps its old record, and only
    // the source of its data is new.
    layout->streamed.push_back(old.archive.files[layout->reencoded[i]]);
    layout->inputs.push_back(unpacked->items[i]);
  }
  return Result::kSuccess;
}

// The new folders compressed and written in order, their records into
// folders and their files' into files (moved from the layout). The
// encoder, with its threads' buffers, is gone before the header is built.
Result WriteNewFolders(std::vector<NewFolder> planned,
                       const std::vector<std::vector<std::size_t>>& blocks,
                       const std::optional<AesKey>& key, unsigned threads,
                       int fd, Layout* layout,
                       std::vector<HeaderFolder>* folders,
                       std::vector<HeaderFile>* files, std::string* error) {
  FolderEncoder encoder(std::move(planned), threads);
  for (std::size_t f = 0; f < encoder.size(); ++f) {
    HeaderFolder record;
    if (Result result = WriteNewFolder(&encoder, f, key, fd, &record, error);
        result != Result::kSuccess)
      return result;
    folders->push_back(std::move(record));
    // The same block order in which PlanFolders lined up the inputs, so that records and data
    // agree. Each index must occur once in all blocks, as its record is moved away.
    for (std::size_t index : blocks[f])
      files->push_back(std::move(layout->streamed[index]));
  }
  return Result::kSuccess;
}

}  // namespace

Result WriteArchive(const OldSource& old, const Plan& plan,
                    const DiskScan& disk, const WriteSettings& settings,
                    int fd, std::string* error) {
  Layout layout;
  CopyOrReencode(old, plan, &layout);
  // Lives to the end of the function, past the encoding that reads the inputs copied from it.
  UnpackedEntries unpacked;
  if (Result result = AddUnpacked(old, settings, &layout, &unpacked, error);
      result != Result::kSuccess)
    return result;
  AddFromDisk(plan, disk, &layout);
  std::vector<std::vector<std::size_t>> blocks;
  std::vector<NewFolder> planned = PlanFolders(layout, settings, &blocks);
  std::optional<AesKey> key;
  bool encrypt_header =
      settings.encrypt_header.value_or(old.archive.header_encrypted);
  // One key serves all new folders and the header. None is derived when old folders are merely
  // copied and the header stays plain.
  if (settings.password && (!planned.empty() || encrypt_header))
    key = DeriveKey(*settings.password);
  std::vector<HeaderFolder> folders;
  // The layout's records move into the header's list, each file once.
  std::vector<HeaderFile> files = std::move(layout.empties);
  // Leaves the first 32 bytes free for the start header, which gives the main header's offset,
  // size and CRC, known only at the end.
  if (lseek(fd, kSignatureSize, SEEK_SET) != static_cast<off_t>(kSignatureSize)) {
    *error = "cannot write the new archive";
    return Result::kWriteError;
  }
  if (!layout.copied.empty() &&
      !CopyFolders(old, layout.copied, fd, &folders, &files, error))
    return Result::kWriteError;
  if (Result result = WriteNewFolders(std::move(planned), blocks, key,
                                      settings.threads, fd, &layout, &folders,
                                      &files, error);
      result != Result::kSuccess)
    return result;
  // The descriptor's position now marks the end of the packed data; a failed lseek gives -1, which
  // is caught before the header is written.
  off_t end = lseek(fd, 0, SEEK_CUR);
  HeaderChoice choice;
  choice.compress = settings.compress_header;
  if (encrypt_header)
    choice.key = key;
  if (end < 0 || !FinishArchive(fd, static_cast<std::uint64_t>(end), folders,
                                files, choice, error))
    return Result::kWriteError;
  return Result::kSuccess;
}

}  // namespace sevenzip
