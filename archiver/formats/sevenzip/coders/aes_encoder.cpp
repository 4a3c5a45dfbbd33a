/*
 * Encrypts a stream with AES-256 in CBC mode through the table of crypto calls that Start obtains.
 * Start comes first; Update then encrypts whole blocks and keeps the rest in pending_, Finish pads
 * that rest, and Record gives the coder entry with the IV drawn by Start.
 */
#include "archiver/formats/sevenzip/coders/aes_encoder.h"

#include "archiver/formats/crypto_calls.h"
#include "archiver/formats/sevenzip/container/methods.h"
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {

// The salt is empty, so the key depends on the password alone.
AesKey DeriveKey(const std::string& password_utf8) {
  return DeriveAesKey(Utf8ToUtf16Le(password_utf8), kKeyRounds, {});
}

AesEncoder::~AesEncoder() {
  // A context exists only after Start has set crypto_, so this one test covers both pointers.
  if (context_ != nullptr)
    crypto_->cipher_free(static_cast<EVP_CIPHER_CTX*>(context_));
}

bool AesEncoder::Start(const AesKey& key, std::string* error) {
  crypto_ = Crypto(error);
  if (crypto_ == nullptr)
    return false;
  auto* context = crypto_->cipher_new();
  context_ = context;
  if (context == nullptr || crypto_->random_bytes(iv_.data(), 16) != 1 ||
      crypto_->encrypt_init(context, crypto_->aes_256_cbc(), nullptr,
                            key.data(), iv_.data()) != 1 ||
      crypto_->cipher_set_padding(context, 0) != 1) {
    *error = "cannot start AES-256 encryption";
    return false;
  }
  return true;
}

void AesEncoder::Update(const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>* out) {
  pending_.insert(pending_.end(), data, data + size);
  std::size_t whole = pending_.size() / 16 * 16;
  if (whole == 0)
    return;
  std::size_t at = out->size();
  out->resize(at + whole);
  int length = 0;
  crypto_->encrypt_update(static_cast<EVP_CIPHER_CTX*>(context_),
                          out->data() + at, &length, pending_.data(),
                          static_cast<int>(whole));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
}

void AesEncoder::Finish(std::vector<std::uint8_t>* out) {
  if (pending_.empty())
    return;
  // With 5 bytes waiting, 11 zeros complete the block and Update empties pending_.
  std::vector<std::uint8_t> zeros(16 - pending_.size(), 0);
  Update(zeros.data(), zeros.size(), out);
}

HeaderCoder AesEncoder::Record() const {
  HeaderCoder record;
  record.id = IdBytes(kMethodAes);
  // With 19 rounds the first byte is 0x53; with the 16 bytes of IV the properties take 18 bytes.
  record.props = {static_cast<std::uint8_t>(kKeyRounds | 0x40), 0x0F};
  record.props.insert(record.props.end(), iv_.begin(), iv_.end());
  return record;
}

}  // namespace sevenzip
