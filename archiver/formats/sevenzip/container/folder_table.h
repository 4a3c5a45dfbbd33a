// The folders of a 7z header in one compact table: what each folder holds
// of its own (sizes, CRC, where its streams and files begin) in a fixed
// record, its coders and their bindings in a chain shared by every folder
// stored with the same (a million folders of one file each had five
// vectors each, some 350 bytes; now 32 and their unpack sizes). A folder is read back whole as a Folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archiver/formats/sevenzip/container/methods.h"
#include "archiver/formats/sevenzip/container/table_iterator.h"

namespace sevenzip {

// One coder record as stored: the id bytes, its stream counts and its
// properties, unchanged.
struct CoderRecord {
  std::vector<std::uint8_t> id_bytes;  // 0 to 15 bytes
  std::uint64_t method = 0;            // id_bytes read big-endian
  std::uint32_t in_streams = 1;        // packed side
  std::uint32_t out_streams = 1;       // unpacked side
  bool is_complex = false;             // stream counts were stored
  std::vector<std::uint8_t> properties;
};

// Feeds the folder's in stream `in_index` from its out stream `out_index`
// (both numbered across the folder's coders in order).
struct BindPair {
  std::uint32_t in_index = 0;
  std::uint32_t out_index = 0;
};

// A 7z folder, a block of the archive (never a directory; the code says
// folder only within this format): coders bound into one chain whose
// unbound out stream is the block's data, which holds `substream_count`
// files one after another.
struct Folder {
  std::vector<CoderRecord> coders;
  std::vector<BindPair> bind_pairs;
  // The folder's in stream for each of its packed streams, in order.
  std::vector<std::uint32_t> packed_streams;
  std::vector<std::uint64_t> unpack_sizes;  // one per out stream
  bool has_crc = false;                     // of the unpacked data
  std::uint32_t crc = 0;
  // Derived when parsed:
  std::uint64_t first_pack_stream = 0;  // index into ArchiveModel::pack_streams
  std::uint32_t main_out_stream = 0;    // the out stream not bound
  std::uint64_t substream_count = 1;
  std::uint64_t first_file = 0;  // index of its first file with data
  std::uint64_t first_substream = 0;  // index into ArchiveModel::substreams

  std::uint64_t UnpackSize() const { return unpack_sizes[main_out_stream]; }
};


// The coders of a folder and how they bind, as stored.
struct FolderChain {
  std::vector<CoderRecord> coders;
  std::vector<BindPair> bind_pairs;
  // The folder's in stream for each of its packed streams, in order.
  std::vector<std::uint32_t> packed_streams;
  std::uint32_t main_out_stream = 0;  // the out stream not bound
  std::uint32_t out_streams = 0;      // of all its coders
};

// The most a header block may hold to be parsed: each file, folder,
// stream and size in it costs a byte at the least, so their counts and
// indices fit 32 bits, as the tables keep them.
constexpr std::size_t kMaxParsedHeader = std::size_t{1} << 30;

struct StoredFolder {
  std::uint64_t substream_count = 1;
  std::uint32_t first_pack_stream = 0;  // index into ArchiveModel::pack_streams
  std::uint32_t first_file = 0;       // index of its first file with data
  std::uint32_t first_substream = 0;  // index into ArchiveModel::substreams
  std::uint32_t unpack_at = 0;        // its unpack sizes in the table's
  std::uint32_t chain = 0;
  std::uint32_t crc = 0;  // of the unpacked data
  bool has_crc = false;
};

class FolderTable {
 public:
  using Iterator = TableIterator<FolderTable, Folder>;

  // A folder whose coders and bindings are parsed's, stored as `record`
  // (the bytes that tell them): one chain serves all stored alike.
  void Add(const Folder& parsed, std::string_view record,
           std::uint64_t first_pack_stream);
  // A folder stored as folder `earlier` is.
  void AddLike(std::size_t earlier, std::uint64_t first_pack_stream);
  std::size_t size() const { return folders_.size(); }
  bool empty() const { return folders_.empty(); }
  Folder operator[](std::size_t index) const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, folders_.size()); }

  const StoredFolder& stored(std::size_t index) const {
    return folders_[index];
  }
  StoredFolder& stored(std::size_t index) { return folders_[index]; }
  const FolderChain& chain(std::size_t index) const {
    return chains_[folders_[index].chain];
  }
  // Room for every folder's unpack sizes, one per out stream; then each
  // folder's at UnpackSizes.
  void MakeUnpackSizes();
  std::uint64_t* UnpackSizes(std::size_t index) {
    return unpack_sizes_.data() + folders_[index].unpack_at;
  }
  const std::uint64_t* UnpackSizes(std::size_t index) const {
    return unpack_sizes_.data() + folders_[index].unpack_at;
  }
  std::uint64_t UnpackSize(std::size_t index) const {
    return UnpackSizes(index)[chain(index).main_out_stream];
  }

 private:
  std::vector<StoredFolder> folders_;
  std::vector<FolderChain> chains_;
  std::unordered_map<std::string, std::uint32_t> chain_of_record_;
  std::vector<std::uint64_t> unpack_sizes_;
};

}  // namespace sevenzip
