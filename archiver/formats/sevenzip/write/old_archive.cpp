/*
 * Reads an existing archive's header through Reader and restates it in the writer's own types,
 * without unpacking anything for that. ReadOldArchive opens the archive, notes what is encrypted,
 * checks a given password against encrypted data, and only then converts folders and files. It
 * appends to the lists in *archive, which should come in empty: folder_offsets runs parallel to
 * folders, and file_folder to files.
 */
#include "archiver/formats/sevenzip/write/old_archive.h"

#include <memory>

#include "archiver/formats/sevenzip/read/password_check.h"
#include "archiver/formats/sevenzip/read/sevenzip_reader.h"

namespace sevenzip {

namespace {

// first_substream is the folder's place in the model's single list of substreams, which holds
// those of the folders one after another.
HeaderFolder FolderOf(const ArchiveModel& model, const Folder& folder,
                      std::size_t first_substream) {
  HeaderFolder out;
  for (const CoderRecord& coder : folder.coders)
    out.coders.push_back({coder.id_bytes, coder.in_streams, coder.out_streams,
                          coder.properties});
  for (const BindPair& bind : folder.bind_pairs)
    out.binds.push_back({bind.in_index, bind.out_index});
  out.packed_in = folder.packed_streams;
  for (std::size_t p = 0; p < folder.packed_streams.size(); ++p)
    out.pack_sizes.push_back(
        model.pack_streams[folder.first_pack_stream + p].size);
  out.unpack_sizes = folder.unpack_sizes;
  for (std::uint64_t s = 0; s < folder.substream_count; ++s) {
    const Substream& sub = model.substreams[first_substream + s];
    out.stream_sizes.push_back(sub.size);
    out.stream_crcs.push_back(sub.crc);
    // One substream without a CRC makes this false for the whole folder, and it stays false.
    out.crcs_known = out.crcs_known && sub.has_crc;
  }
  return out;
}

HeaderFile FileOf(const FileRecord& file) {
  HeaderFile out;
  out.name = file.name;
  out.has_stream = file.has_stream;
  out.is_dir = file.IsDirectory();
  out.anti = file.is_anti;
  // A time that is not defined becomes 0.
  out.mtime = file.mtime.defined ? file.mtime.value : 0;
  // Stored attributes are kept as they are; without them a directory still gets its directory bit,
  // and anything else gets 0.
  out.attributes = file.has_attributes ? file.attributes
                   : out.is_dir        ? kAttributeDirectory
                                       : 0;
  return out;
}

}  // namespace

Result ReadOldArchive(const std::string& path,
                      const std::optional<std::string>& password,
                      OldHeader* archive, std::string* error) {
  std::unique_ptr<Reader> reader;
  if (Result result = Reader::Open(path, password, &reader, error);
      result != Result::kSuccess)
    return result;
  const ArchiveModel& model = reader->model();
  archive->header_encrypted = model.header_encrypted;
  for (std::size_t f = 0; f < model.folders.size(); ++f)
    archive->data_encrypted |= reader->FolderIsEncrypted(f);
  // New folders must open with the password the old ones open with.
  if (password && archive->data_encrypted) {
    Result result = CheckPasswordWhole(*reader, error);
    if (result != Result::kSuccess)
      return result;
  }
  // Runs on across the folders: if the first holds 3 substreams and the second 2, the second
  // starts at 3 and the third at 5.
  std::size_t substream = 0;
  for (const Folder& folder : model.folders) {
    archive->folders.push_back(FolderOf(model, folder, substream));
    substream += static_cast<std::size_t>(folder.substream_count);
    // A folder without packed streams has no first stream to look up, so its offset is 0.
    archive->folder_offsets.push_back(
        folder.packed_streams.empty()
            ? 0
            : model.pack_streams[folder.first_pack_stream].offset);
  }
  for (const FileRecord& file : model.files) {
    archive->files.push_back(FileOf(file));
    // The reader marks a file outside any folder with a negative number, which must not reach the
    // cast.
    archive->file_folder.push_back(
        file.folder < 0 ? kNoFolder : static_cast<std::size_t>(file.folder));
  }
  return Result::kSuccess;
}

}  // namespace sevenzip
