/*
 * Builds the folder table and turns its entries back into whole Folders. Folders point by index
 * into a shared list of chains, found through a map keyed by the stored record bytes. All folders
 * must be added before MakeUnpackSizes lays out one flat array of sizes, because each folder's
 * place in it follows from those before it.
 */
#include "archiver/formats/sevenzip/container/folder_table.h"

#include <algorithm>

namespace sevenzip {

void FolderTable::Add(const Folder& parsed, std::string_view record,
                      std::uint64_t first_pack_stream) {
  // The index offered is that of the chain about to be appended; if the record is already known,
  // the map keeps the old one and no chain is added.
  auto [known, fresh] = chain_of_record_.try_emplace(
      std::string(record), static_cast<std::uint32_t>(chains_.size()));
  if (fresh) {
    FolderChain chain;
    chain.coders = parsed.coders;
    chain.bind_pairs = parsed.bind_pairs;
    chain.packed_streams = parsed.packed_streams;
    chain.main_out_stream = parsed.main_out_stream;
    for (const CoderRecord& coder : parsed.coders)
      chain.out_streams += coder.out_streams;
    chains_.push_back(std::move(chain));
  }
  StoredFolder folder;
  folder.first_pack_stream = static_cast<std::uint32_t>(first_pack_stream);
  folder.chain = known->second;
  folders_.push_back(folder);
}

void FolderTable::AddLike(std::size_t earlier,
                          std::uint64_t first_pack_stream) {
  StoredFolder folder;
  folder.first_pack_stream = static_cast<std::uint32_t>(first_pack_stream);
  folder.chain = folders_[earlier].chain;
  folders_.push_back(folder);
}

Folder FolderTable::operator[](std::size_t index) const {
  const StoredFolder& stored = folders_[index];
  const FolderChain& chain = chains_[stored.chain];
  Folder folder;
  folder.coders = chain.coders;
  folder.bind_pairs = chain.bind_pairs;
  folder.packed_streams = chain.packed_streams;
  // Until MakeUnpackSizes has run there is nothing to copy, and the Folder comes back without
  // sizes.
  if (!unpack_sizes_.empty())
    folder.unpack_sizes.assign(UnpackSizes(index),
                               UnpackSizes(index) + chain.out_streams);
  folder.has_crc = stored.has_crc;
  folder.crc = stored.crc;
  folder.first_pack_stream = stored.first_pack_stream;
  folder.main_out_stream = chain.main_out_stream;
  folder.substream_count = stored.substream_count;
  folder.first_file = stored.first_file;
  folder.first_substream = stored.first_substream;
  return folder;
}

// Chains of 1, 2 and 1 out streams start at 0, 1 and 3, and four zeroed sizes are made.
void FolderTable::MakeUnpackSizes() {
  std::uint32_t total = 0;
  for (StoredFolder& folder : folders_) {
    folder.unpack_at = total;
    total += chains_[folder.chain].out_streams;
  }
  unpack_sizes_.assign(total, 0);
}

}  // namespace sevenzip
