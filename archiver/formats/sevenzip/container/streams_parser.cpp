// The streams sections: packed streams, folders with their unpack sizes,
// and the substreams that cut each folder's data into files.
#include <vector>

#include "archiver/formats/sevenzip/container/header_parts.h"

namespace sevenzip {
namespace {

// pack_pos counts from the end of this signature header, so pack_pos 0 means file offset 32.
constexpr std::uint64_t kStartHeaderSize = 32;

// CRCs for `count` items, each present or not.
struct Digests {
  std::vector<bool> defined;
  std::vector<std::uint32_t> crcs;
};

bool ReadDigests(ByteReader& reader, std::uint64_t count, Digests* digests) {
  if (!reader.ReadOptionalBits(count, &digests->defined))
    return false;
  // An item without a CRC keeps 0 here and takes no bytes from the list, so callers must look at
  // `defined` before they use a CRC.
  digests->crcs.assign(count, 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (digests->defined[i] && !reader.ReadUInt32(&digests->crcs[i]))
      return false;
  }
  return true;
}

// Skips a property this reader does not know: a size, then that many bytes.
bool SkipProperty(ByteReader& reader) {
  std::uint64_t size;
  return reader.ReadNumber(&size) && reader.Skip(size);
}

// Turns sizes into file offsets: the streams lie back to back in the order listed. With pack_pos
// 10 and sizes 100 and 50, the offsets are 42 and 142. The sizes must have been read, which is why
// ParsePackInfo calls this at kIdEnd.
Result PlacePackStreams(std::uint64_t pack_pos, std::uint64_t file_size,
                        std::vector<PackStream>* streams, std::string* error) {
  std::uint64_t offset = kStartHeaderSize + pack_pos;
  if (pack_pos > file_size)
    return HeaderDamaged("packed streams beyond the end", error);
  for (PackStream& stream : *streams) {
    stream.offset = offset;
    if (stream.size > file_size - offset)
      return HeaderDamaged("packed streams beyond the end", error);
    offset += stream.size;
  }
  return Result::kSuccess;
}

Result ParsePackInfo(ByteReader& reader, std::uint64_t file_size,
                     ArchiveModel* model, std::string* error) {
  std::uint64_t pack_pos, count;
  // Holding the count to the bytes left keeps a damaged header from making resize() ask for a huge
  // table.
  if (!reader.ReadNumber(&pack_pos) || !reader.ReadNumber(&count) ||
      count > reader.remaining())
    return HeaderDamaged("pack info", error);
  std::vector<PackStream>& streams = model->pack_streams;
  streams.resize(count);
  // Properties are taken until kIdEnd; running out of bytes ends the loop instead and falls
  // through to the failure below.
  for (std::uint64_t id; reader.ReadNumber(&id);) {
    if (id == kIdEnd)
      return PlacePackStreams(pack_pos, file_size, &streams, error);
    bool read = true;
    if (id == kIdSize) {
      for (PackStream& stream : streams)
        read = read && reader.ReadNumber(&stream.size);
    } else if (id == kIdCrc) {
      Digests digests;
      read = ReadDigests(reader, count, &digests);
      for (std::uint64_t i = 0; read && i < count; ++i) {
        streams[i].has_crc = digests.defined[i];
        streams[i].crc = digests.crcs[i];
      }
    } else {
      read = SkipProperty(reader);
    }
    if (!read)
      return HeaderDamaged("pack info", error);
  }
  return HeaderDamaged("pack info", error);
}

// Reads the folders' coder records and deals out the packed streams: pack_index is the first
// packed stream of the current folder and advances by the number that folder uses. Unpack sizes
// and CRCs are stored after all the records, so ParseUnpackInfo reads them later.
Result ParseFolders(ByteReader& reader, ArchiveModel* model,
                    std::string* error) {
  std::uint64_t id, count;
  std::uint8_t external;
  if (!reader.ReadNumber(&id) || id != kIdFolder ||
      !reader.ReadNumber(&count) || count > reader.remaining() ||
      !reader.ReadByte(&external))
    return HeaderDamaged("folders", error);
  if (external != 0)
    return Fail(Result::kUnsupported, "folders stored outside the header",
                error);
  FolderTable& folders = model->folders;
  std::uint64_t pack_index = 0;
  std::string_view last;  // the previous folder's record
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string_view next(
        reinterpret_cast<const char*>(reader.data()) + reader.position(),
        reader.remaining());
    // A record tells its own length: the same bytes again are the same
    // folder, not parsed again (writers store runs of folders alike).
    if (!last.empty() && next.substr(0, last.size()) == last) {
      reader.Skip(last.size());
      // The packed streams are what differs from the previous folder: for three like folders of
      // two streams each, pack_index is 0, 2 and 4.
      folders.AddLike(folders.size() - 1, pack_index);
      pack_index += folders.chain(folders.size() - 1).packed_streams.size();
      continue;
    }
    Folder folder;
    std::size_t start = reader.position();
    if (Result result = ParseFolder(reader, &folder, error);
        result != Result::kSuccess)
      return result;
    last = next.substr(0, reader.position() - start);
    folders.Add(folder, last, pack_index);
    pack_index += folder.packed_streams.size();
  }
  // Tested after the loop, so until then a folder's pack_index may lie past the pack_streams
  // table. Streams left over are caught by CheckStreamsUsed.
  if (pack_index > model->pack_streams.size())
    return HeaderDamaged("folders need more packed streams than stored", error);
  return Result::kSuccess;
}

// The folders come first because the list of unpack sizes has no counts of its own: a folder has
// as many sizes as its chain has out streams.
Result ParseUnpackInfo(ByteReader& reader, ArchiveModel* model,
                       std::string* error) {
  if (Result result = ParseFolders(reader, model, error);
      result != Result::kSuccess)
    return result;
  std::uint64_t id;
  if (!reader.ReadNumber(&id) || id != kIdCodersUnpackSize)
    return HeaderDamaged("unpack sizes", error);
  FolderTable& folders = model->folders;
  folders.MakeUnpackSizes();
  for (std::size_t f = 0; f < folders.size(); ++f) {
    std::uint64_t* sizes = folders.UnpackSizes(f);
    for (std::uint32_t k = 0; k < folders.chain(f).out_streams; ++k) {
      if (!reader.ReadNumber(&sizes[k]))
        return HeaderDamaged("unpack sizes", error);
    }
  }
  // What follows the sizes is a run of properties up to kIdEnd. A failed read or skip leads to the
  // failure after the loop.
  while (reader.ReadNumber(&id)) {
    if (id == kIdEnd)
      return Result::kSuccess;
    if (id == kIdCrc) {
      Digests digests;
      if (!ReadDigests(reader, folders.size(), &digests))
        return HeaderDamaged("folder CRCs", error);
      for (std::size_t i = 0; i < folders.size(); ++i) {
        folders.stored(i).has_crc = digests.defined[i];
        folders.stored(i).crc = digests.crcs[i];
      }
    } else if (!SkipProperty(reader)) {
      break;
    }
  }
  return HeaderDamaged("unpack info", error);
}

Result ReadSubstreamCounts(ByteReader& reader, ArchiveModel* model,
                           std::string* error) {
  // Every substream past a folder's first needs a stored size, so the
  // total is bounded by the bytes left.
  std::uint64_t total = 0;
  for (std::size_t f = 0; f < model->folders.size(); ++f) {
    StoredFolder& folder = model->folders.stored(f);
    if (!reader.ReadNumber(&folder.substream_count) ||
        folder.substream_count > reader.remaining() + 1)
      return HeaderDamaged("substream count", error);
    // Checked after each addition, so the sum cannot wrap, as one count is at most the bytes left
    // plus one. With 2 folders and 10 bytes left, a total of 13 is refused.
    total += folder.substream_count;
    if (total > model->folders.size() + reader.remaining())
      return HeaderDamaged("substream count", error);
  }
  return Result::kSuccess;
}

// The sizes of each folder's substreams; the last takes what is left.
Result ReadSubstreamSizes(ByteReader& reader, bool stored, ArchiveModel* model,
                          std::string* error) {
  std::uint64_t total = 0;  // bounded by the counts' check
  for (std::size_t f = 0; f < model->folders.size(); ++f)
    total += model->folders.stored(f).substream_count;
  model->substreams.reserve(static_cast<std::size_t>(total));
  for (std::size_t f = 0; f < model->folders.size(); ++f) {
    StoredFolder& folder = model->folders.stored(f);
    folder.first_substream =
        static_cast<std::uint32_t>(model->substreams.size());
    if (folder.substream_count == 0)
      continue;
    // Without stored sizes a single substream is still fine: it takes the folder's whole size.
    if (folder.substream_count > 1 && !stored)
      return HeaderDamaged("substream sizes", error);
    // With an unpack size of 100 and three substreams, stored sizes 30 and 50 leave 70 and then
    // 20, and the last substream gets 20. A stored size above what is left is refused, so `left`
    // cannot wrap below zero.
    std::uint64_t left = model->folders.UnpackSize(f);
    for (std::uint64_t i = 1; i < folder.substream_count; ++i) {
      Substream substream;
      if (!reader.ReadNumber(&substream.size) || substream.size > left)
        return HeaderDamaged("substream sizes", error);
      left -= substream.size;
      model->substreams.push_back(substream);
    }
    model->substreams.push_back(Substream{left, false, 0});
  }
  return Result::kSuccess;
}

// A folder of one substream with a folder CRC lends it that CRC; every
// other substream takes one from the stored list, in order, if there is one
// (`reader` is null when not).
Result ReadSubstreamCrcs(ByteReader* reader, ArchiveModel* model,
                         std::string* error) {
  // These point into model->substreams, so ReadSubstreamSizes must have filled that vector before,
  // and it must not grow while they are in use.
  std::vector<Substream*> wanting;
  std::size_t next = 0;
  for (std::size_t f = 0; f < model->folders.size(); ++f) {
    const StoredFolder& folder = model->folders.stored(f);
    for (std::uint64_t i = 0; i < folder.substream_count; ++i) {
      Substream& substream = model->substreams[next++];
      if (folder.substream_count == 1 && folder.has_crc) {
        substream.has_crc = true;
        substream.crc = folder.crc;
      } else {
        wanting.push_back(&substream);
      }
    }
  }
  if (reader == nullptr)
    return Result::kSuccess;
  Digests digests;
  // The stored list covers just the substreams in `wanting`: for one folder of a single substream
  // with a CRC and another of three substreams, it describes three items, not four.
  if (!ReadDigests(*reader, wanting.size(), &digests))
    return HeaderDamaged("substream CRCs", error);
  for (std::size_t i = 0; i < wanting.size(); ++i) {
    wanting[i]->has_crc = digests.defined[i];
    wanting[i]->crc = digests.crcs[i];
  }
  return Result::kSuccess;
}

// The parts come in a fixed order: optional counts, optional sizes, then properties until kIdEnd.
// `id` is read one ahead, so when a part is absent the id in hand goes on to the next test.
Result ParseSubstreams(ByteReader& reader, ArchiveModel* model,
                       std::string* error) {
  std::uint64_t id;
  if (!reader.ReadNumber(&id))
    return HeaderDamaged("substreams", error);
  if (id == kIdNumUnpackStream) {
    if (Result result = ReadSubstreamCounts(reader, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("substreams", error);
  }
  bool sizes_stored = id == kIdSize;
  // Runs even when no sizes are stored, since it also creates the substreams that the CRC step
  // goes over.
  if (Result result = ReadSubstreamSizes(reader, sizes_stored, model, error);
      result != Result::kSuccess)
    return result;
  if (sizes_stored && !reader.ReadNumber(&id))
    return HeaderDamaged("substreams", error);
  bool crcs_read = false;
  while (id != kIdEnd) {
    if (id == kIdCrc && !crcs_read) {
      if (Result result = ReadSubstreamCrcs(&reader, model, error);
          result != Result::kSuccess)
        return result;
      crcs_read = true;
    } else if (!SkipProperty(reader)) {
      return HeaderDamaged("substreams", error);
    }
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("substreams", error);
  }
  // Without a stored list, the folder CRCs still have to reach the folders of a single substream.
  return crcs_read ? Result::kSuccess
                   : ReadSubstreamCrcs(nullptr, model, error);
}

// Every packed stream belongs to a folder, and every coder that keeps
// sizes is given as much as it yields.
Result CheckStreamsUsed(const ArchiveModel& model, std::string* error) {
  // ParseFolders refuses too few packed streams and this refuses too many; with no folders there
  // may be no packed streams either.
  std::uint64_t used = 0;
  for (std::size_t f = 0; f < model.folders.size(); ++f)
    used += model.folders.chain(f).packed_streams.size();
  if (used != model.pack_streams.size())
    return HeaderDamaged("packed streams that no folder uses", error);
  return CheckSizeKeepingCoders(model, error);
}

}  // namespace

// Runs the sections in order: pack info, unpack info, substreams. Each may be absent; its parser
// consumes its own kIdEnd and the next id is read here. Later sections build on earlier ones:
// folders take packed streams by index, and substreams divide the folders' unpack sizes.
Result ParseStreamsInfo(ByteReader& reader, std::uint64_t file_size,
                        ArchiveModel* model, std::string* error) {
  std::uint64_t id;
  if (!reader.ReadNumber(&id))
    return HeaderDamaged("streams info", error);
  if (id == kIdPackInfo) {
    if (Result result = ParsePackInfo(reader, file_size, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("streams info", error);
  }
  if (id == kIdUnpackInfo) {
    if (Result result = ParseUnpackInfo(reader, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("streams info", error);
  }
  if (id == kIdSubStreamsInfo) {
    if (Result result = ParseSubstreams(reader, model, error);
        result != Result::kSuccess)
      return result;
    if (!reader.ReadNumber(&id))
      return HeaderDamaged("streams info", error);
  } else {
    // The substreams are still made, from the counts the folders already hold; a count above one
    // fails here, as there are no sizes to divide the folder by.
    if (Result result = ReadSubstreamSizes(reader, false, model, error);
        result != Result::kSuccess)
      return result;
    if (Result result = ReadSubstreamCrcs(nullptr, model, error);
        result != Result::kSuccess)
      return result;
  }
  if (id != kIdEnd)
    return HeaderDamaged("streams info", error);
  return CheckStreamsUsed(*model, error);
}

}  // namespace sevenzip
