/*
 * Encrypts an entry's data in place and authenticates the result as it goes. Start makes the salt
 * and keys and ends in Restart, which sets up fresh libcrypto contexts and the counter; then come
 * any number of Encrypt calls and one Finish. Counter mode is built here from single-block AES,
 * because libcrypto's own counts big-endian while this format counts from the low byte.
 */
#include "archiver/formats/zip/zip_aes.h"

#include <cstring>

#include "archiver/formats/crypto_calls.h"

namespace {

constexpr int kRounds = 1000;
constexpr std::size_t kSaltSize = 16;

}  // namespace

ZipAesEncryptor::~ZipAesEncryptor() { Release(); }

// Leaves crypto_ set, so that Restart can go on using it, and nulls the handles, so that a second
// call frees nothing twice.
void ZipAesEncryptor::Release() {
  if (crypto_ == nullptr)
    return;
  if (cipher_ != nullptr)
    crypto_->cipher_free(static_cast<EVP_CIPHER_CTX*>(cipher_));
  if (mac_ != nullptr)
    crypto_->digest_free(static_cast<EVP_MD_CTX*>(mac_));
  if (mac_key_ != nullptr)
    crypto_->mac_key_free(static_cast<EVP_PKEY*>(mac_key_));
  cipher_ = mac_ = mac_key_ = nullptr;
}

bool ZipAesEncryptor::Start(const std::string& password, std::string* error) {
  Release();
  crypto_ = Crypto(error);
  if (crypto_ == nullptr)
    return false;
  // Bytes 0 to 31 are the AES key, 32 to 63 the HMAC key, 64 and 65 the verifier, which goes after
  // the salt in prefix_.
  std::array<std::uint8_t, 2 * 32 + 2> keys{};
  auto* salt = reinterpret_cast<unsigned char*>(prefix_.data());
  if (crypto_->random_bytes(salt, kSaltSize) != 1 ||
      crypto_->pbkdf2_hmac_sha1(password.data(),
                                static_cast<int>(password.size()), salt,
                                kSaltSize, kRounds,
                                static_cast<int>(keys.size()),
                                keys.data()) != 1) {
    *error = "cannot derive the AES key";
    return false;
  }
  std::memcpy(aes_key_.data(), keys.data(), 32);
  std::memcpy(mac_key_bytes_.data(), keys.data() + 32, 32);
  std::memcpy(prefix_.data() + kSaltSize, keys.data() + 64, 2);
  return Restart(error);
}

// Needs the library and keys that a successful Start left.
bool ZipAesEncryptor::Restart(std::string* error) {
  Release();
  auto* cipher = crypto_->cipher_new();
  // Each handle is stored before the check below, so a failure halfway still leaves it for Release
  // to free.
  cipher_ = cipher;
  auto* mac = crypto_->digest_new();
  mac_ = mac;
  EVP_PKEY* key = crypto_->mac_key_new(EVP_PKEY_HMAC, nullptr,
                                       mac_key_bytes_.data(),
                                       mac_key_bytes_.size());
  mac_key_ = key;
  if (cipher == nullptr || mac == nullptr || key == nullptr ||
      crypto_->encrypt_init(cipher, crypto_->aes_256_ecb(), nullptr,
                            aes_key_.data(), nullptr) != 1 ||
      crypto_->cipher_set_padding(cipher, 0) != 1 ||
      crypto_->sign_init(mac, nullptr, crypto_->sha1(), nullptr, key) != 1) {
    *error = "cannot start AES-256 encryption";
    return false;
  }
  counter_.fill(0);
  // Marks the keystream as used up, so the first Encrypt makes a new one.
  used_ = keystream_.size();
  return true;
}

// The next blocks of the counter, encrypted.
void ZipAesEncryptor::NextKeystream() {
  for (std::size_t at = 0; at < keystream_.size(); at += 16) {
    // Counts up before use, so the first block encrypts 1. The loop carries on only while a byte
    // wraps to 0: 255 becomes 0 and the next byte goes up by one.
    for (std::size_t i = 0; i < counter_.size() && ++counter_[i] == 0; ++i) {
    }
    std::memcpy(keystream_.data() + at, counter_.data(), 16);
  }
  int length = 0;
  crypto_->encrypt_update(static_cast<EVP_CIPHER_CTX*>(cipher_),
                          keystream_.data(), &length, keystream_.data(),
                          static_cast<int>(keystream_.size()));
  used_ = 0;
}

void ZipAesEncryptor::Encrypt(char* data, std::size_t size) {
  char* start = data;
  for (std::size_t left = size; left > 0;) {
    if (used_ == keystream_.size())
      NextKeystream();
    // With 4000 bytes used, a call for 200 takes 96 here and 104 from the next keystream, so how
    // the data is split into calls doesn't change the output.
    std::size_t count = std::min(left, keystream_.size() - used_);
    for (std::size_t i = 0; i < count; ++i)
      data[i] = static_cast<char>(data[i] ^ keystream_[used_ + i]);
    used_ += count;
    data += count;
    left -= count;
  }
  // Signs after the loop, from the saved start, because the code covers the encrypted bytes.
  crypto_->sign_update(static_cast<EVP_MD_CTX*>(mac_), start, size);
}

// Does not reset the counter or keystream; the next entry needs Start or Restart first.
bool ZipAesEncryptor::Finish(std::array<char, kAesCodeSize>* code,
                             std::string* error) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t length = sizeof mac;
  if (crypto_->sign_final(static_cast<EVP_MD_CTX*>(mac_), mac, &length) != 1 ||
      length < kAesCodeSize) {
    *error = "cannot finish the AES authentication code";
    return false;
  }
  std::memcpy(code->data(), mac, kAesCodeSize);
  return true;
}
