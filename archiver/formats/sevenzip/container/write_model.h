// What the writer puts into an archive's header: folders as their coder
// records and streams, files as their names and properties. A folder taken
// over from an old archive is described the same way, so it is written
// back byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archiver/formats/sevenzip/container/entry_attributes.h"

namespace sevenzip {

struct HeaderCoder {
  std::vector<std::uint8_t> id;
  std::uint32_t in_streams = 1;   // packed side
  std::uint32_t out_streams = 1;  // unpacked side
  std::vector<std::uint8_t> props;
};

// A 7z folder, a block, as the header describes it.
struct HeaderFolder {
  std::vector<HeaderCoder> coders;
  // (in stream, out stream): the out stream feeds the in stream.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> binds;
  std::vector<std::uint32_t> packed_in;  // in streams read from the file
  std::vector<std::uint64_t> pack_sizes;    // per packed stream
  std::vector<std::uint64_t> unpack_sizes;  // per out stream
  // The files' streams it holds, in order.
  std::vector<std::uint64_t> stream_sizes;
  std::vector<std::uint32_t> stream_crcs;
  // False for an old folder with a file whose CRC is not stored: it is
  // compressed again rather than copied, so every CRC gets written.
  bool crcs_known = true;
  // Set for a folder written without substreams: the packed header.
  bool has_unpack_crc = false;
  std::uint32_t unpack_crc = 0;

  // The out stream that no bind consumes: the folder's data.
  std::uint32_t MainOut() const;
  std::uint64_t UnpackSize() const { return unpack_sizes[MainOut()]; }
  std::uint64_t PackedTotal() const;
};

struct HeaderFile {
  std::string name;  // UTF-8, '/' between parts
  bool has_stream = false;
  bool is_dir = false;
  bool anti = false;
  std::uint64_t mtime = 0;  // FILETIME: 100 ns since 1601
  std::uint32_t attributes = 0;
};

// An archive being updated: its folders, where each one's packed streams
// begin in the file, and its files with the folder each one's data is in.
struct OldHeader {
  std::vector<HeaderFolder> folders;
  std::vector<std::uint64_t> folder_offsets;
  std::vector<HeaderFile> files;
  std::vector<std::size_t> file_folder;  // kNoFolder for an empty stream
  bool header_encrypted = false;  // kept so unless -mhe=off
  bool data_encrypted = false;    // some folder is
};
constexpr std::size_t kNoFolder = static_cast<std::size_t>(-1);

}  // namespace sevenzip
