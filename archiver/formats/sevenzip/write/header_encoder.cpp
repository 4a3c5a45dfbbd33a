/*
 * Finishes an archive: the header goes after the packed streams, then the signature header over
 * the file's start. FinishArchive serialises the folders and files; if compression or encryption
 * is chosen, Encode makes that header a packed stream and a short record pointing at it takes its
 * place. The writes begin at the descriptor's current position, which must already be `end`. The
 * start is written last, since it holds the final header's position, size and CRC.
 */
#include "archiver/formats/sevenzip/write/header_encoder.h"

#include <lzma.h>
#include <unistd.h>

#include "archiver/formats/sevenzip/write/block_encoder.h"
#include "archiver/formats/sevenzip/container/header_writer.h"
#include "archiver/formats/sevenzip/coders/spill_buffer.h"
#include "archiver/formats/sevenzip/coders/stream_encoder.h"

namespace sevenzip {

namespace {

// The 7z format counts its offsets from the end of the signature header, so this is taken off file
// positions: a header at 1232 is recorded as 1200.
constexpr std::uint64_t kSignatureSize = 32;

// Appends to *packed, which must come in empty. The coder goes back to the caller because the
// folder record has to describe the same settings the encoder used.
bool Compress(const std::vector<std::uint8_t>& header,
              std::vector<std::uint8_t>* packed, CoderSpec* coder,
              std::string* error) {
  *coder = LevelCoder(CoderKind::kLzma, 5);
  coder->name = "LZMA";
  coder->dictionary = 1 << 20;
  // Hash chains rather than binary trees: a header of 1,000,000 names packs
  // in half the time to within 0.1% of the size.
  coder->match_finder = LZMA_MF_HC4;
  std::unique_ptr<StreamEncoder> encoder =
      MakeEncoder({*coder}, header.size(), error);
  SpillBuffer out;
  if (!encoder || !encoder->Write(header.data(), header.size(), &out, error) ||
      !encoder->Finish(&out, error))
    return false;
  return out.Drain(
      [packed](const std::uint8_t* data, std::size_t size) {
        packed->insert(packed->end(), data, data + size);
        return true;
      },
      error);
}

// The header as a folder of its own, packed at `end`; the bytes that
// point at it go into `pointer`.
bool Encode(const std::vector<std::uint8_t>& header, std::uint64_t end,
            const HeaderChoice& choice, std::vector<std::uint8_t>* packed,
            std::vector<std::uint8_t>* pointer, std::string* error) {
  HeaderFolder folder;
  if (choice.compress) {
    CoderSpec coder;
    if (!Compress(header, packed, &coder, error))
      return false;
    folder = ChainRecord({coder}, header.size(), packed->size(), header.size());
  } else {
    *packed = header;
    folder = ChainRecord({LevelCoder(CoderKind::kCopy, 1)}, header.size(),
                         header.size(), header.size());
    // With its coders cleared, the folder tells the encryption step below that AES stands alone.
    // It is never written like this: FinishArchive calls Encode without compression only when
    // there is a key.
    folder.coders.clear();
    folder.unpack_sizes.clear();
    folder.binds.clear();
  }
  if (choice.key) {
    AesEncoder aes;
    if (!aes.Start(*choice.key, error))
      return false;
    std::vector<std::uint8_t> encrypted;
    aes.Update(packed->data(), packed->size(), &encrypted);
    aes.Finish(&encrypted);
    if (folder.coders.empty()) {
      folder.coders = {aes.Record()};
      // AES works in blocks of 16 bytes, so the encrypted stream can be longer than the header:
      // 100 bytes take 112. The unpack size tells a reader where the header ends within them.
      folder.unpack_sizes = {header.size()};
      folder.packed_in = {0};
      folder.pack_sizes = {encrypted.size()};
    } else {
      AddAes({aes.Record()}, {encrypted.size()}, &folder);
    }
    packed->swap(encrypted);
  }
  folder.has_unpack_crc = true;
  // Taken over the plain header, before compression and encryption, so it checks the result of
  // undoing both.
  folder.unpack_crc = Crc32(header.data(), header.size());
  HeaderBytes bytes;
  bytes.Byte(kIdEncodedHeader);
  WriteStreamsInfo(end - kSignatureSize, {folder}, &bytes);
  *pointer = std::move(bytes.bytes());
  return true;
}

}  // namespace

bool FinishArchive(int fd, std::uint64_t end,
                   const std::vector<HeaderFolder>& folders,
                   const std::vector<HeaderFile>& files,
                   const HeaderChoice& choice, std::string* error) {
  // An archive without files is just a signature header whose offset, size and CRC are zero; the
  // folders are not looked at.
  if (files.empty()) {
    std::vector<std::uint8_t> start = SignatureHeader(0, 0, 0);
    return lseek(fd, 0, SEEK_SET) == 0 &&
           WriteBytes(fd, start.data(), start.size(), error);
  }
  std::vector<std::uint8_t> header = WriteHeader(folders, files);
  std::vector<std::uint8_t> packed;
  if (choice.compress || choice.key) {
    std::vector<std::uint8_t> pointer;
    if (!Encode(header, end, choice, &packed, &pointer, error))
      return false;
    header.swap(pointer);
  }
  // packed is empty for a plain header, which then sits at `end` itself. With `end` at 1032 and
  // 200 packed bytes, the pointer record lands at 1232.
  std::uint64_t header_at = end + packed.size();
  std::vector<std::uint8_t> start = SignatureHeader(
      header_at - kSignatureSize, header.size(),
      Crc32(header.data(), header.size()));
  if (!WriteBytes(fd, packed.data(), packed.size(), error) ||
      !WriteBytes(fd, header.data(), header.size(), error))
    return false;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    *error = "cannot write the new archive's start";
    return false;
  }
  return WriteBytes(fd, start.data(), start.size(), error);
}

}  // namespace sevenzip
