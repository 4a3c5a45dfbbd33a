/*
 * Turns a 7z archive's header into records of its folders, packed stream offsets and files,
 * without unpacking any file data. ReadOldArchive reads the 32 bytes at the start, checks the
 * header they point at against its CRC, unwraps it while it is itself packed, and hands the plain
 * bytes to ReadPlainHeader. The parsing functions pass one Reader along by reference, so each must
 * consume just its own bytes for the next to start in the right place. A read past the end clears
 * the reader's ok flag, which loops test and callers check once parsing is over.
 */
#include "archiver/formats/sevenzip/old_archive.h"

#include <lzma.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "archiver/formats/sevenzip/aes_encoder.h"
#include "archiver/formats/sevenzip/header_writer.h"
#include "archiver/formats/sevenzip/utf16.h"

namespace sevenzip {

namespace {

constexpr std::uint64_t kSignatureSize = 32;

// Borrows the bytes it is given, so they must outlive it. at_ never passes size_, and ok_ once
// cleared is never set again, so one check after a run of reads covers them all.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::uint8_t Byte() {
    // A read past the end gives 0, which is also kEnd, so loops over property ids stop there too.
    if (at_ >= size_) {
      ok_ = false;
      return 0;
    }
    return data_[at_++];
  }
  // The leading one bits of the first byte count the extra bytes, which hold the low part of the
  // value, least significant first; the first byte's remaining bits go on top. For 0x81 0x2C one
  // bit leads, so the value is 0x2C plus 1 << 8, or 300.
  std::uint64_t Number() {
    std::uint8_t first = Byte();
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra)))
      ++extra;
    std::uint64_t value = 0;
    for (int i = 0; i < extra; ++i)
      value |= std::uint64_t{Byte()} << (8 * i);
    // With 8 extra bytes the first byte has no value bits left, and a shift by 64 would be
    // undefined.
    if (extra < 8)
      value |= std::uint64_t(first & (0xFF >> (extra + 1))) << (8 * extra);
    return value;
  }
  std::uint64_t Fixed(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= std::uint64_t{Byte()} << (8 * i);
    return value;
  }
  std::vector<std::uint8_t> Bytes(std::uint64_t count) {
    // Compared with what is left rather than by adding to at_, since a huge count would wrap the
    // sum.
    if (count > size_ - at_) {
      ok_ = false;
      return {};
    }
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + count);
    at_ += static_cast<std::size_t>(count);
    return out;
  }
  // Most significant bit first, from a fresh byte on each call: 0xA0 0x40 read as 10 bits gives
  // 1010000001. The result is shorter than count when the input runs out.
  std::vector<bool> Bits(std::uint64_t count) {
    std::vector<bool> bits;
    std::uint8_t byte = 0;
    for (std::uint64_t i = 0; i < count && ok_; ++i) {
      if (i % 8 == 0)
        byte = Byte();
      bits.push_back((byte & (0x80 >> (i % 8))) != 0);
    }
    return bits;
  }
  std::vector<bool> Defined(std::uint64_t count) {
    // A nonzero first byte means all are defined, and no bits follow it.
    if (Byte() != 0)
      return std::vector<bool>(static_cast<std::size_t>(count), true);
    return Bits(count);
  }
  // Fails the reader when count is more than what is left; callers pass ~0ull to reject the data
  // on purpose.
  void Skip(std::uint64_t count) { Bytes(count); }
  // Guards counts taken from the data against absurd allocations.
  bool Plausible(std::uint64_t count) {
    // With 10 bytes left a count of 11 passes and 12 fails. An earlier failure is kept, so this
    // also serves as a check of ok_ in loop conditions.
    ok_ = ok_ && count <= size_ - at_ + 1;
    return ok_;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// One streams section as read. The folder CRC vectors go by folder index, while pack_sizes runs on
// across all folders until ReadStreams deals it out to them.
struct Streams {
  std::uint64_t pack_pos = 0;
  std::vector<std::uint64_t> pack_sizes;
  std::vector<FolderRecord> folders;
  std::vector<bool> folder_crc_defined;
  std::vector<std::uint32_t> folder_crcs;
};

FolderRecord ReadFolder(Reader& in) {
  FolderRecord folder;
  std::uint64_t coders = in.Number();
  std::uint32_t ins = 0, outs = 0;
  for (std::uint64_t c = 0; c < coders && in.Plausible(c); ++c) {
    // The low four bits are the length of the coder id, 0x10 says stream counts follow and 0x20
    // says properties do. So 0x23 is a three-byte id, then properties, with the stream counts left
    // at CoderRecord's defaults.
    std::uint8_t flags = in.Byte();
    CoderRecord coder;
    coder.id = in.Bytes(flags & 0x0F);
    if (flags & 0x10) {
      coder.in_streams = static_cast<std::uint32_t>(in.Number());
      coder.out_streams = static_cast<std::uint32_t>(in.Number());
    }
    if (flags & 0x20)
      coder.props = in.Bytes(in.Number());
    ins += coder.in_streams;
    outs += coder.out_streams;
    folder.coders.push_back(coder);
  }
  // Every out stream but one feeds another coder, so there is one bind fewer than out streams.
  // Writing it as b + 1 < outs keeps a folder with no out streams from wrapping around.
  for (std::uint32_t b = 0; b + 1 < outs && in.Plausible(b); ++b) {
    auto bind_in = static_cast<std::uint32_t>(in.Number());
    auto bind_out = static_cast<std::uint32_t>(in.Number());
    folder.binds.push_back({bind_in, bind_out});
  }
  // In streams that no bind feeds read packed data. A lone one is not stored in the header and is
  // found as the index missing from the binds; several are listed. Two coders with one in and one
  // out stream each have one bind, which leaves 2 - 1 = 1 packed stream.
  std::uint32_t packed = ins - static_cast<std::uint32_t>(folder.binds.size());
  if (packed == 1) {
    for (std::uint32_t i = 0; i < ins; ++i) {
      bool bound = false;
      for (const auto& bind : folder.binds)
        bound = bound || bind.first == i;
      if (!bound)
        folder.packed_in.push_back(i);
    }
  } else {
    for (std::uint32_t p = 0; p < packed && in.Plausible(p); ++p)
      folder.packed_in.push_back(static_cast<std::uint32_t>(in.Number()));
  }
  folder.unpack_sizes.resize(outs);
  return folder;
}

// Only defined CRCs are stored, four bytes each; the others become 0 so that indexes still match
// the streams. With bits 101, 8 bytes are read and the middle entry is 0.
std::vector<std::uint32_t> Digests(Reader& in, std::uint64_t count,
                                   std::vector<bool>* defined) {
  *defined = in.Defined(count);
  std::vector<std::uint32_t> crcs;
  for (bool is : *defined)
    crcs.push_back(is ? static_cast<std::uint32_t>(in.Fixed(4)) : 0);
  return crcs;
}

void ReadUnpackInfo(Reader& in, Streams* streams) {
  in.Byte();  // kFolder
  std::uint64_t count = in.Number();
  // A nonzero byte here means the folder records are not stored in place, which is not handled, so
  // the reader is made to fail.
  if (in.Byte() != 0 || !in.Plausible(count))
    return (void)in.Skip(~0ull);
  for (std::uint64_t f = 0; f < count && in.ok(); ++f)
    streams->folders.push_back(ReadFolder(in));
  // The sizes come after all the folder records, one per out stream, so they can be filled in only
  // once every folder has been read.
  in.Byte();  // kCodersUnpackSize
  for (FolderRecord& folder : streams->folders)
    for (std::uint64_t& size : folder.unpack_sizes)
      size = in.Number();
  // The CRC property is optional; without it every folder counts as having no CRC of its own.
  streams->folder_crc_defined.assign(streams->folders.size(), false);
  streams->folder_crcs.assign(streams->folders.size(), 0);
  for (std::uint8_t id = in.Byte(); id != kEnd && in.ok(); id = in.Byte())
    if (id == kCrc)
      streams->folder_crcs = Digests(in, count, &streams->folder_crc_defined);
}

// Splits each folder's output into the files' streams. The folders must have been read already,
// since the counts, sizes and CRCs here are matched to them by position.
void ReadSubStreams(Reader& in, Streams* streams) {
  // A folder holds one stream unless the counts say otherwise.
  std::vector<std::uint64_t> counts(streams->folders.size(), 1);
  std::uint8_t id = in.Byte();
  if (id == kNumUnpackStream) {
    for (std::uint64_t& count : counts) {
      count = in.Number();
      // A failed check also fails the reader; zeroing the count keeps the loops below from running
      // on it.
      if (!in.Plausible(count / 8))
        count = 0;
    }
    id = in.Byte();
  }
  for (std::size_t f = 0; f < counts.size(); ++f) {
    FolderRecord& folder = streams->folders[f];
    // The last stream's size is not stored: it is what the others leave. A folder of 100 bytes
    // with three streams stores, say, 40 and 35, and the third gets 25.
    std::uint64_t left = folder.UnpackSize();
    for (std::uint64_t s = 0; s + 1 < counts[f] && id == kSize && in.ok(); ++s) {
      folder.stream_sizes.push_back(in.Number());
      left -= folder.stream_sizes.back();
    }
    if (counts[f] > 0)
      folder.stream_sizes.push_back(left);
  }
  if (id == kSize)
    id = in.Byte();
  // CRCs are stored here only for streams whose CRC is not known already. A folder with a single
  // stream and a CRC of its own is left out of the count, and its stream takes over the folder's
  // CRC below.
  std::uint64_t unknown = 0;
  for (std::size_t f = 0; f < counts.size(); ++f)
    if (counts[f] != 1 || !streams->folder_crc_defined[f])
      unknown += counts[f];
  std::vector<std::uint32_t> crcs;
  std::vector<bool> defined;
  for (; id != kEnd && in.ok(); id = in.Byte())
    if (id == kCrc)
      crcs = Digests(in, unknown, &defined);
    else
      in.Skip(in.Number());
  // Runs across folders and moves only for streams counted in unknown, so it must leave out the
  // same folders as that count did.
  std::size_t next = 0;
  for (std::size_t f = 0; f < counts.size(); ++f) {
    FolderRecord& folder = streams->folders[f];
    if (counts[f] == 1 && streams->folder_crc_defined[f]) {
      folder.stream_crcs = {streams->folder_crcs[f]};
      continue;
    }
    for (std::uint64_t s = 0; s < counts[f]; ++s, ++next)
      folder.stream_crcs.push_back(next < crcs.size() ? crcs[next] : 0);
  }
}

Streams ReadStreams(Reader& in) {
  Streams streams;
  bool substreams = false;
  for (std::uint8_t id = in.Byte(); id != kEnd && in.ok(); id = in.Byte()) {
    if (id == kPackInfo) {
      streams.pack_pos = in.Number();
      std::uint64_t count = in.Number();
      for (std::uint8_t sub = in.Byte(); sub != kEnd && in.ok(); sub = in.Byte()) {
        if (sub == kSize && in.Plausible(count))
          for (std::uint64_t i = 0; i < count; ++i)
            streams.pack_sizes.push_back(in.Number());
        else if (sub == kCrc) {
          // The packed streams' CRCs are not kept; reading them only moves past them.
          std::vector<bool> defined;
          Digests(in, count, &defined);
        }
      }
    } else if (id == kUnpackInfo) {
      ReadUnpackInfo(in, &streams);
    } else if (id == kSubStreamsInfo) {
      substreams = true;
      ReadSubStreams(in, &streams);
    } else {
      in.Skip(~0ull);
    }
  }
  // Pack sizes are stored as one list for the archive, and each folder takes as many as it has
  // packed in streams, in folder order.
  std::size_t next = 0;
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    FolderRecord& folder = streams.folders[f];
    for (std::size_t p = 0; p < folder.packed_in.size(); ++p, ++next)
      folder.pack_sizes.push_back(next < streams.pack_sizes.size()
                                      ? streams.pack_sizes[next] : 0);
    // Without a substreams section each folder is a single stream with the folder's size and CRC.
    if (!substreams) {
      folder.stream_sizes = {folder.UnpackSize()};
      folder.stream_crcs = {streams.folder_crcs[f]};
    }
  }
  return streams;
}

// Names are UTF-16LE, each ended by two zero bytes, and at moves past that end. The bytes 41 00 00
// 00 give "A" and move at by 4.
std::string Utf8Name(const std::vector<std::uint8_t>& data, std::size_t* at) {
  std::size_t end = *at;
  while (end + 1 < data.size() && (data[end] | data[end + 1]) != 0)
    end += 2;
  std::string name = Utf16LeToUtf8(data.data() + *at, (end - *at) / 2);
  *at = end + 2;
  return name;
}

// Times and attributes: a vector of which are defined, then the values.
void ReadDefinedValues(const std::vector<std::uint8_t>& data, std::size_t count,
                       int width, std::vector<std::uint64_t>* values) {
  // Unlike names, where the external byte comes first, here it follows the defined bits. Undefined
  // values stay 0.
  Reader in(data.data(), data.size());
  std::vector<bool> defined = in.Defined(count);
  in.Byte();  // not external
  values->assign(count, 0);
  for (std::size_t i = 0; i < count && i < defined.size(); ++i)
    if (defined[i])
      (*values)[i] = in.Fixed(width);
}

void ReadFiles(Reader& in, OldArchive* archive) {
  std::uint64_t count = in.Number();
  if (!in.Plausible(count))
    return;
  std::vector<FileRecord>& files = archive->files;
  files.resize(static_cast<std::size_t>(count));
  std::vector<bool> empty(files.size(), false), empty_file, anti;
  for (std::uint64_t type = in.Number(); type != kEnd && in.ok();
       type = in.Number()) {
    // Each property carries its length, so it is cut out whole and types not handled below are
    // passed over.
    std::vector<std::uint8_t> data = in.Bytes(in.Number());
    Reader property(data.data(), data.size());
    // The empty file and anti bits cover only files without data, so kEmptyStream has to come
    // before them. With 5 files of which 2 are empty, each of those vectors has 2 bits.
    std::size_t empties = static_cast<std::size_t>(
        std::count(empty.begin(), empty.end(), true));
    std::vector<std::uint64_t> values;
    if (type == kEmptyStream) {
      empty = property.Bits(files.size());
    } else if (type == kEmptyFile) {
      empty_file = property.Bits(empties);
    } else if (type == kAnti) {
      anti = property.Bits(empties);
    } else if (type == kName) {
      // Starts after the external byte.
      std::size_t at = 1;
      for (FileRecord& file : files)
        file.name = Utf8Name(data, &at);
    } else if (type == kMTime) {
      ReadDefinedValues(data, files.size(), 8, &values);
      for (std::size_t i = 0; i < files.size(); ++i)
        files[i].mtime = values[i];
    } else if (type == kWinAttributes) {
      ReadDefinedValues(data, files.size(), 4, &values);
      for (std::size_t i = 0; i < files.size(); ++i)
        files[i].attributes = static_cast<std::uint32_t>(values[i]);
    }
  }
  // Counts only the files without data, to index empty_file and anti. Such a file is a folder
  // unless its empty file bit is set.
  std::size_t e = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].has_stream = i >= empty.size() || !empty[i];
    if (files[i].has_stream)
      continue;
    files[i].is_dir = e >= empty_file.size() || !empty_file[e];
    files[i].anti = e < anti.size() && anti[e];
    ++e;
  }
}

bool ReadAt(std::ifstream& file, std::uint64_t offset, std::uint64_t size,
            std::vector<std::uint8_t>* out) {
  // Bounds the allocation at 4 GiB, as the size comes from the archive.
  if (size > (std::uint64_t{1} << 32))
    return false;
  out->resize(static_cast<std::size_t>(size));
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(out->data()),
            static_cast<std::streamsize>(size));
  return static_cast<std::uint64_t>(file.gcount()) == size;
}

bool Decrypt(const CoderRecord& coder, const std::string& password,
             std::vector<std::uint8_t>* data) {
  const std::vector<std::uint8_t>& props = coder.props;
  if (props.empty())
    return false;
  // Each size is split in two: a top bit of the first byte plus half of the second. With 0x53 0x07
  // the salt has 0 + 0 bytes and the IV 1 + 7 = 8.
  std::size_t salt_size = ((props[0] >> 7) & 1) + (props.size() > 1 ? props[1] >> 4 : 0);
  std::size_t iv_size = ((props[0] >> 6) & 1) + (props.size() > 1 ? props[1] & 0x0F : 0);
  if (props.size() < 2 + salt_size + iv_size || data->size() % 16 != 0)
    return false;
  std::vector<std::uint8_t> salt(props.begin() + 2, props.begin() + 2 + static_cast<long>(salt_size));
  // A stored IV shorter than the block is filled up with zeros; at most 1 + 15 = 16 bytes are
  // copied, so it fits.
  std::uint8_t iv[16] = {};
  std::copy(props.begin() + 2 + static_cast<long>(salt_size),
            props.begin() + 2 + static_cast<long>(salt_size + iv_size), iv);
  AesKey key = DeriveAesKey(Utf8ToUtf16Le(password), props[0] & 0x3F, salt);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  // Padding is off because the plain size comes from the folder record and the caller cuts the
  // data to it. A wrong password is not noticed here: it still gives bytes, only meaningless ones.
  bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_DecryptUpdate(context, data->data(), &length, data->data(),
                              static_cast<int>(data->size())) == 1;
  EVP_CIPHER_CTX_free(context);
  return ok;
}

// LZMA, LZMA2 or Copy; false for any other coder.
bool Unpack(const CoderRecord& coder, std::uint64_t size,
            std::vector<std::uint8_t>* data) {
  if (coder.id == std::vector<std::uint8_t>{0x00})
    return data->size() >= size;
  // The second entry ends the filter list for liblzma.
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (coder.id == std::vector<std::uint8_t>{0x03, 0x01, 0x01})
    filters[0].id = LZMA_FILTER_LZMA1;
  else if (coder.id == std::vector<std::uint8_t>{0x21})
    filters[0].id = LZMA_FILTER_LZMA2;
  else
    return false;
  if (size > (std::uint64_t{1} << 32) ||
      lzma_properties_decode(&filters[0], nullptr, coder.props.data(),
                             coder.props.size()) != LZMA_OK)
    return false;
  lzma_stream stream = LZMA_STREAM_INIT;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  bool ok = lzma_raw_decoder(&stream, filters) == LZMA_OK;
  // lzma_properties_decode allocated the options with malloc, as it was given no allocator, so
  // they are freed here whether or not the decoder was made.
  std::free(filters[0].options);
  if (ok) {
    stream.next_in = data->data();
    stream.avail_in = data->size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret code = lzma_code(&stream, LZMA_RUN);
    // A full output buffer is the test of success. A raw LZMA stream may have no end marker, so
    // the decoder need not report an end.
    ok = (code == LZMA_OK || code == LZMA_STREAM_END || code == LZMA_BUF_ERROR) &&
         stream.avail_out == 0;
  }
  lzma_end(&stream);
  data->swap(out);
  return ok;
}

bool IsAes(const CoderRecord& coder) {
  return coder.id == std::vector<std::uint8_t>{0x06, 0xF1, 0x07, 0x01};
}

// A packed header: a chain whose first coder reads the packed stream.
Result UnpackHeader(std::ifstream& file, const Streams& streams,
                    const std::optional<std::string>& password,
                    std::vector<std::uint8_t>* header, std::string* error) {
  if (streams.folders.size() != 1 || streams.pack_sizes.empty()) {
    *error = "the packed header is malformed";
    return Result::kDamaged;
  }
  const FolderRecord& folder = streams.folders[0];
  if (!ReadAt(file, kSignatureSize + streams.pack_pos, streams.pack_sizes[0],
              header)) {
    *error = "the archive is cut off before its header";
    return Result::kDamaged;
  }
  // Each coder's output replaces header and is the next coder's input, so the coders must be
  // stored in the order of decoding.
  for (std::size_t c = 0; c < folder.coders.size(); ++c) {
    const CoderRecord& coder = folder.coders[c];
    if (IsAes(coder)) {
      if (!password) {
        *error = "the header is encrypted: a password is needed (-p)";
        return Result::kPassword;
      }
      if (!Decrypt(coder, *password, header)) {
        *error = "the encrypted header is malformed";
        return Result::kDamaged;
      }
      // AES output is a multiple of 16 bytes: 100 bytes come out as 112 and are cut back before
      // the next coder or the CRC sees them.
      header->resize(std::min<std::size_t>(
          header->size(), static_cast<std::size_t>(folder.unpack_sizes[c])));
    } else if (!Unpack(coder, folder.unpack_sizes[c], header)) {
      *error = "the header is packed with a coder this writer cannot read";
      // Bytes decrypted with a wrong key usually fail to unpack, so with a password given this
      // counts as a password failure.
      return password ? Result::kPassword : Result::kUnsupported;
    }
  }
  if (streams.folder_crc_defined[0] &&
      Crc32(header->data(), header->size()) != streams.folder_crcs[0]) {
    *error = password ? "wrong password, or a damaged header"
                      : "the header fails its check";
    return password ? Result::kPassword : Result::kDamaged;
  }
  return Result::kSuccess;
}

// Files with data take the folders' streams in order, and the loop steps over folders that are
// used up or have none. With 2, 0 and 1 streams, three such files land in folders 0, 0 and 2.
// Every file gets one entry, so file_folder matches files by index.
void LinkFilesToFolders(OldArchive* archive) {
  std::size_t folder = 0, stream = 0;
  for (const FileRecord& file : archive->files) {
    while (file.has_stream && folder < archive->folders.size() &&
           stream >= archive->folders[folder].stream_sizes.size()) {
      ++folder;
      stream = 0;
    }
    if (!file.has_stream || folder >= archive->folders.size()) {
      archive->file_folder.push_back(kNoFolder);
      continue;
    }
    archive->file_folder.push_back(folder);
    ++stream;
  }
}

Result ReadPlainHeader(const std::vector<std::uint8_t>& header,
                       OldArchive* archive, std::string* error) {
  Reader in(header.data(), header.size());
  Streams streams;
  in.Byte();  // kHeader
  for (std::uint8_t id = in.Byte(); id != kEnd && in.ok(); id = in.Byte()) {
    if (id == kMainStreamsInfo) {
      streams = ReadStreams(in);
    } else if (id == kFilesInfo) {
      ReadFiles(in, archive);
    } else {
      *error = "the header has parts this writer cannot take over";
      return Result::kUnsupported;
    }
  }
  // The archive may already hold part of the file list when this fails.
  if (!in.ok()) {
    *error = "the header is malformed";
    return Result::kDamaged;
  }
  archive->folders = streams.folders;
  // Positions in the header count from the end of the 32-byte signature header; these are offsets
  // in the whole file. With pack_pos 0 and packed totals of 100 and 50, the folders start at 32
  // and 132.
  std::uint64_t offset = kSignatureSize + streams.pack_pos;
  for (const FolderRecord& folder : archive->folders) {
    archive->folder_offsets.push_back(offset);
    offset += folder.PackedTotal();
  }
  LinkFilesToFolders(archive);
  return Result::kSuccess;
}

}  // namespace

Result ReadOldArchive(const std::string& path,
                      const std::optional<std::string>& password,
                      OldArchive* archive, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> start;
  if (!file || !ReadAt(file, 0, kSignatureSize, &start)) {
    *error = "cannot read " + path;
    return Result::kDamaged;
  }
  // The last 20 of the 32 bytes: the header's offset and size, 8 bytes each, then its CRC in 4.
  Reader in(start.data() + 12, 20);
  std::uint64_t offset = in.Fixed(8), size = in.Fixed(8);
  auto crc = static_cast<std::uint32_t>(in.Fixed(4));
  // An archive without entries has no header, so the result is left as it was passed in.
  if (size == 0)
    return Result::kSuccess;
  std::vector<std::uint8_t> header;
  if (!ReadAt(file, kSignatureSize + offset, size, &header) ||
      Crc32(header.data(), header.size()) != crc) {
    *error = "the header of " + path + " is damaged or cut off";
    return Result::kDamaged;
  }
  // What comes out may be a packed header again, so this repeats until a plain one is left. The
  // reader points into header, which UnpackHeader overwrites, so it must not be used after that
  // call.
  while (!header.empty() && header[0] == kEncodedHeader) {
    Reader packed(header.data() + 1, header.size() - 1);
    Streams streams = ReadStreams(packed);
    if (!packed.ok()) {
      *error = "the packed header of " + path + " is malformed";
      return Result::kDamaged;
    }
    if (Result result = UnpackHeader(file, streams, password, &header, error);
        result != Result::kSuccess)
      return result;
  }
  return ReadPlainHeader(header, archive, error);
}

}  // namespace sevenzip
