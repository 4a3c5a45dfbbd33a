/*
 * Turns lists of folders and files into the bytes of a 7z header. Each section writer appends to a
 * HeaderBytes buffer, opening with its id and closing with kIdEnd, so the order of the calls is
 * the layout of the header. SignatureHeader comes last in use, because it stores the size and CRC
 * of the finished header block.
 */
#include "archiver/formats/sevenzip/container/header_writer.h"

#include <zlib.h>

#include <algorithm>

#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {

namespace {

void Utf16Name(const std::string& name, HeaderBytes* out) {
  for (char c : Utf8ToUtf16Le(name))
    out->Byte(static_cast<std::uint8_t>(c));
  out->Byte(0);
  out->Byte(0);
}

// Pack sizes are written as one flat list in folder order; a reader tells which belong to which
// folder by counting each folder's packed streams.
void PackInfo(std::uint64_t pack_pos, const std::vector<HeaderFolder>& folders,
              HeaderBytes* out) {
  std::size_t count = 0;
  for (const HeaderFolder& folder : folders)
    count += folder.pack_sizes.size();
  out->Byte(kIdPackInfo);
  out->Number(pack_pos);
  out->Number(count);
  out->Byte(kIdSize);
  for (const HeaderFolder& folder : folders)
    for (std::uint64_t size : folder.pack_sizes)
      out->Number(size);
  out->Byte(kIdEnd);
}

void UnpackInfo(const std::vector<HeaderFolder>& folders, HeaderBytes* out) {
  out->Byte(kIdUnpackInfo);
  out->Byte(kIdFolder);
  out->Number(folders.size());
  out->Byte(0);  // not external
  for (const HeaderFolder& folder : folders)
    WriteFolder(folder, out);
  out->Byte(kIdCodersUnpackSize);
  for (const HeaderFolder& folder : folders)
    for (std::uint64_t size : folder.unpack_sizes)
      out->Number(size);
  if (std::any_of(folders.begin(), folders.end(),
                  [](const HeaderFolder& f) { return f.has_unpack_crc; })) {
    out->Byte(kIdCrc);
    out->Byte(1);
    for (const HeaderFolder& folder : folders)
      out->UInt32(folder.unpack_crc);
  }
  out->Byte(kIdEnd);
}

// A folder is taken to hold one stream unless counts are stored, so counts and sizes are left out
// when that is true of all. Each folder needs as many stream_crcs as stream_sizes, since the CRCs
// are written without a count.
void SubStreamsInfo(const std::vector<HeaderFolder>& folders,
                    HeaderBytes* out) {
  out->Byte(kIdSubStreamsInfo);
  bool not_one = std::any_of(folders.begin(), folders.end(),
                             [](const HeaderFolder& f) {
                               return f.stream_sizes.size() != 1;
                             });
  if (not_one) {
    out->Byte(kIdNumUnpackStream);
    for (const HeaderFolder& folder : folders)
      out->Number(folder.stream_sizes.size());
    out->Byte(kIdSize);
    // The last size of each folder is left out, as it is the unpack size less the others: for 5, 7
    // and 9 only 5 and 7 are written, and 21 - 12 gives 9. Writing i + 1 < size() also keeps a
    // folder without streams from wrapping below zero.
    for (const HeaderFolder& folder : folders)
      for (std::size_t i = 0; i + 1 < folder.stream_sizes.size(); ++i)
        out->Number(folder.stream_sizes[i]);
  }
  out->Byte(kIdCrc);
  out->Byte(1);  // all defined
  for (const HeaderFolder& folder : folders)
    for (std::uint32_t crc : folder.stream_crcs)
      out->UInt32(crc);
  out->Byte(kIdEnd);
}

// A bit vector property over the files that `over` selects.
void BitProperty(PropertyId id, const std::vector<bool>& bits,
                 HeaderBytes* out) {
  out->Byte(id);
  // Rounded up to whole bytes: 9 bits take 2.
  out->Number((bits.size() + 7) / 8);
  out->Bits(bits);
}

// empty gets a bit for every file, the other two only for files without a stream, which is how
// ApplyEmptyStreams reads them. For a data file, a directory and an empty file, empty is 0, 1, 1
// and empty_file is 0, 1. kIdEmptyStream goes first because its set bits give the length of the
// others.
void EmptyStreams(const std::vector<HeaderFile>& files, HeaderBytes* out) {
  std::vector<bool> empty, empty_file, anti;
  for (const HeaderFile& file : files) {
    empty.push_back(!file.has_stream);
    if (!file.has_stream) {
      empty_file.push_back(!file.is_dir);
      anti.push_back(file.anti);
    }
  }
  auto any = [](const std::vector<bool>& bits) {
    return std::find(bits.begin(), bits.end(), true) != bits.end();
  };
  if (!any(empty))
    return;
  BitProperty(kIdEmptyStream, empty, out);
  if (any(empty_file))
    BitProperty(kIdEmptyFile, empty_file, out);
  if (any(anti))
    BitProperty(kIdAnti, anti, out);
}

void FilesInfo(const std::vector<HeaderFile>& files, HeaderBytes* out) {
  out->Byte(kIdFilesInfo);
  out->Number(files.size());
  EmptyStreams(files, out);
  // Gathered in a buffer of their own, because the property's size in bytes stands before the
  // names.
  HeaderBytes names;
  names.Byte(0);  // not external
  for (const HeaderFile& file : files)
    Utf16Name(file.name, &names);
  out->Byte(kIdName);
  out->Number(names.bytes().size());
  out->Bytes(names.bytes());
  out->Byte(kIdMTime);
  // The two marker bytes and 8 bytes per file: 26 for three files. The attributes below take 4
  // each, so 14.
  out->Number(2 + 8 * files.size());
  out->Byte(1);  // all defined
  out->Byte(0);  // not external
  for (const HeaderFile& file : files)
    out->UInt64(file.mtime);
  out->Byte(kIdWinAttributes);
  out->Number(2 + 4 * files.size());
  out->Byte(1);
  out->Byte(0);
  for (const HeaderFile& file : files)
    out->UInt32(file.attributes);
  out->Byte(kIdEnd);
}

}  // namespace

// The leading one bits of the first byte tell how many bytes follow, lowest first, and its
// remaining bits hold the top of the value. 0x1234 needs one extra byte: the first is 0x80 | 0x12
// = 0x92, then comes 0x34. Small values up to 127 take a single byte.
void HeaderBytes::Number(std::uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1))))
    ++extra;
  std::uint8_t first = static_cast<std::uint8_t>(0xFF00 >> extra);
  // With 8 extra bytes the first is 0xFF and has no room for value bits; a shift by 64 would also
  // be undefined.
  if (extra < 8)
    first |= static_cast<std::uint8_t>(value >> (8 * extra));
  Byte(first);
  for (int i = 0; i < extra; ++i)
    Byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void HeaderBytes::UInt32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    Byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void HeaderBytes::UInt64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    Byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void HeaderBytes::Bytes(const std::vector<std::uint8_t>& data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

// The first bit goes into the highest place, so 1, 0, 1 becomes 0xA0, and the unused low bits of
// the last byte stay zero.
void HeaderBytes::Bits(const std::vector<bool>& bits) {
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8 && i + k < bits.size(); ++k)
      if (bits[i + k])
        byte |= static_cast<std::uint8_t>(0x80 >> k);
    Byte(byte);
  }
}

void WriteFolder(const HeaderFolder& folder, HeaderBytes* out) {
  out->Number(folder.coders.size());
  for (const HeaderCoder& coder : folder.coders) {
    bool complex = coder.in_streams != 1 || coder.out_streams != 1;
    // The low four bits hold the id's length, so an id may have 15 bytes at most before it runs
    // into the flags. A 3-byte id with properties and single streams gives 0x23.
    std::uint8_t flags = static_cast<std::uint8_t>(coder.id.size());
    if (complex)
      flags |= 0x10;
    if (!coder.props.empty())
      flags |= 0x20;
    out->Byte(flags);
    out->Bytes(coder.id);
    if (complex) {
      out->Number(coder.in_streams);
      out->Number(coder.out_streams);
    }
    if (!coder.props.empty()) {
      out->Number(coder.props.size());
      out->Bytes(coder.props);
    }
  }
  // No count is written: a reader expects one bind fewer than the folder has out streams.
  for (const auto& [in, from] : folder.binds) {
    out->Number(in);
    out->Number(from);
  }
  // With a single packed stream the reader finds its in stream by itself, as the one that no bind
  // feeds.
  if (folder.packed_in.size() > 1)
    for (std::uint32_t in : folder.packed_in)
      out->Number(in);
}

void WriteStreamsInfo(std::uint64_t pack_pos,
                      const std::vector<HeaderFolder>& folders,
                      HeaderBytes* out) {
  PackInfo(pack_pos, folders, out);
  UnpackInfo(folders, out);
  // Without this section a reader takes each folder as one stream, whose CRC is then the folder's.
  if (!folders.empty() && !folders.front().has_unpack_crc)
    SubStreamsInfo(folders, out);
  out->Byte(kIdEnd);
}

std::vector<std::uint8_t> WriteHeader(const std::vector<HeaderFolder>& folders,
                                      const std::vector<HeaderFile>& files) {
  HeaderBytes out;
  out.Byte(kIdHeader);
  if (!folders.empty()) {
    out.Byte(kIdMainStreamsInfo);
    WriteStreamsInfo(0, folders, &out);
  }
  if (!files.empty())
    FilesInfo(files, &out);
  out.Byte(kIdEnd);
  return std::move(out.bytes());
}

std::vector<std::uint8_t> SignatureHeader(std::uint64_t header_offset,
                                          std::uint64_t header_size,
                                          std::uint32_t header_crc) {
  // Built apart since its CRC comes before it. The whole is 6 + 2 + 4 + 20 = 32 bytes, the layout
  // ParseStartHeader reads.
  HeaderBytes tail;
  tail.UInt64(header_offset);
  tail.UInt64(header_size);
  tail.UInt32(header_crc);
  HeaderBytes out;
  out.Bytes(std::vector<std::uint8_t>(std::begin(kSignature), std::end(kSignature)));
  out.Bytes({0, 4});  // format version 0.4
  out.UInt32(Crc32(tail.bytes().data(), tail.bytes().size()));
  out.Bytes(tail.bytes());
  return std::move(out.bytes());
}

// `crc` is the result over the bytes before these, so a long run can be summed in pieces; each
// piece must fit zlib's uInt.
std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
  return static_cast<std::uint32_t>(
      crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Out streams are numbered across all coders in order. With two coders of one out stream each and
// a bind taking from out stream 1, stream 0 is the one left unbound.
std::uint32_t HeaderFolder::MainOut() const {
  std::uint32_t outs = 0;
  for (const HeaderCoder& coder : coders)
    outs += coder.out_streams;
  for (std::uint32_t out = 0; out < outs; ++out)
    if (std::none_of(binds.begin(), binds.end(),
                     [out](const auto& bind) { return bind.second == out; }))
      return out;
  // No coders, or every out stream bound.
  return 0;
}

std::uint64_t HeaderFolder::PackedTotal() const {
  std::uint64_t total = 0;
  for (std::uint64_t size : pack_sizes)
    total += size;
  return total;
}

}  // namespace sevenzip
