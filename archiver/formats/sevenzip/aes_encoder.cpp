/*
 * Derives an AES-256 key from a password and encrypts a stream with it in CBC mode through
 * OpenSSL. Start must succeed before Update is called; Update may then be called with pieces of
 * any size, and Finish closes the stream. Bytes that do not fill a block wait in pending_ between
 * calls. Record describes the encryption for the archive and needs the IV that Start draws.
 */
#include "archiver/formats/sevenzip/aes_encoder.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sevenzip {

namespace {

// Decodes each UTF-8 sequence to a code point and writes it as one or two little-endian units. C3
// A9 becomes 0xE9 and is stored as E9 00.
std::vector<std::uint8_t> Utf16Le(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload: five bits with one byte to follow, four with two,
    // three with three.
    std::uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    auto unit = [&out](std::uint32_t u) {
      out.push_back(static_cast<std::uint8_t>(u));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    // Code points past 16 bits need a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D and
    // DE00.
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

}  // namespace

// Runs one SHA-256 over salt, password and an eight-byte little-endian counter, repeated 2^rounds
// times; 19 rounds make 524288 repetitions. Only the counter bytes change between them, so the
// block is built once.
AesKey DeriveKey(const std::string& password_utf8,
                 const std::vector<std::uint8_t>& salt, int rounds) {
  std::vector<std::uint8_t> block = salt;
  std::vector<std::uint8_t> password = Utf16Le(password_utf8);
  block.insert(block.end(), password.begin(), password.end());
  std::size_t counter_at = block.size();
  block.resize(counter_at + 8);
  EVP_MD_CTX* sha = EVP_MD_CTX_new();
  EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
  for (std::uint64_t counter = 0; counter < (std::uint64_t{1} << rounds);
       ++counter) {
    for (int i = 0; i < 8; ++i)
      block[counter_at + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    EVP_DigestUpdate(sha, block.data(), block.size());
  }
  AesKey key{};
  unsigned length = 0;
  EVP_DigestFinal_ex(sha, key.data(), &length);
  EVP_MD_CTX_free(sha);
  return key;
}

AesEncoder::~AesEncoder() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_));
}

bool AesEncoder::Start(const AesKey& key, std::string* error) {
  auto* context = EVP_CIPHER_CTX_new();
  // Stored before the checks, so that the destructor frees the context even when Start fails.
  context_ = context;
  if (context == nullptr || RAND_bytes(iv_.data(), 16) != 1 ||
      EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(),
                         iv_.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    *error = "cannot start AES-256 encryption";
    return false;
  }
  return true;
}

void AesEncoder::Update(const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>* out) {
  pending_.insert(pending_.end(), data, data + size);
  // Only whole blocks are encrypted: 10 waiting bytes and 30 new ones give 32 bytes of output and
  // leave 8 waiting.
  std::size_t whole = pending_.size() / 16 * 16;
  if (whole == 0)
    return;
  std::size_t at = out->size();
  out->resize(at + whole);
  int length = 0;
  EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(context_), out->data() + at,
                    &length, pending_.data(), static_cast<int>(whole));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
}

void AesEncoder::Finish(std::vector<std::uint8_t>* out) {
  if (pending_.empty())
    return;
  // Eight waiting bytes get eight zeros, which makes Update emit the last block. A stream that
  // ends on a block boundary gets no extra one.
  std::vector<std::uint8_t> zeros(16 - pending_.size(), 0);
  Update(zeros.data(), zeros.size(), out);
}

CoderRecord AesEncoder::Record() const {
  CoderRecord record;
  record.id = {0x06, 0xF1, 0x07, 0x01};
  // In the 7z properties the 0x40 bit counts one IV byte and the low half of 0x0F fifteen more, 16
  // in all; the salt size is zero.
  record.props = {static_cast<std::uint8_t>(kKeyRounds | 0x40), 0x0F};
  record.props.insert(record.props.end(), iv_.begin(), iv_.end());
  return record;
}

}  // namespace sevenzip
