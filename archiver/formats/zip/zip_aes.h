// WinZip's AES-256 encryption of one zip entry, the second kind (AE-2),
// through libcrypto: a random salt of 16 bytes; from the password and the
// salt, PBKDF2-HMAC-SHA1 over 1,000 rounds gives the AES key, the HMAC key
// and a two-byte password verifier; the data is encrypted with AES in
// counter mode (a little-endian counter from 1) and authenticated by the
// first 10 bytes of the HMAC-SHA1 of what was encrypted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archiver/formats/zip/zip_headers.h"

struct CryptoCalls;

class ZipAesEncryptor {
 public:
  ZipAesEncryptor() = default;
  ZipAesEncryptor(const ZipAesEncryptor&) = delete;
  ZipAesEncryptor& operator=(const ZipAesEncryptor&) = delete;
  ~ZipAesEncryptor();

  // A fresh salt and the keys for password; false with error when
  // libcrypto cannot be loaded or fails.
  bool Start(const std::string& password, std::string* error);
  // The salt and the verifier, which go before the data.
  const std::array<char, kAesPrefixSize>& Prefix() const { return prefix_; }
  // The same keys from the first byte again, for the entry written anew.
  bool Restart(std::string* error);
  // Encrypts size bytes in place.
  void Encrypt(char* data, std::size_t size);
  // The authentication code of everything encrypted since the start.
  bool Finish(std::array<char, kAesCodeSize>* code, std::string* error);

 private:
  void Release();
  void NextKeystream();

  const CryptoCalls* crypto_ = nullptr;
  void* cipher_ = nullptr;    // EVP_CIPHER_CTX, AES-256-ECB
  void* mac_ = nullptr;       // EVP_MD_CTX signing with the HMAC key
  void* mac_key_ = nullptr;   // EVP_PKEY
  std::array<std::uint8_t, 32> aes_key_{};
  std::array<std::uint8_t, 32> mac_key_bytes_{};
  std::array<char, kAesPrefixSize> prefix_{};
  std::array<std::uint8_t, 16> counter_{};
  std::array<std::uint8_t, 4096> keystream_{};
  std::size_t used_ = 0;  // of the keystream
};
