// AES-256-CBC as the format encrypts, with the reader's key derivation:
// each folder gets a fresh random IV, and its last block is padded with
// zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_key.h"
#include "archiver/formats/sevenzip/container/write_model.h"

struct CryptoCalls;

namespace sevenzip {


constexpr int kKeyRounds = 19;

// The key of a password (UTF-8) at kKeyRounds, without salt.
AesKey DeriveKey(const std::string& password_utf8);

class AesEncoder {
 public:
  AesEncoder() = default;
  AesEncoder(const AesEncoder&) = delete;
  AesEncoder& operator=(const AesEncoder&) = delete;
  ~AesEncoder();

  // A fresh IV from the system's random source.
  bool Start(const AesKey& key, std::string* error);
  // Encrypted bytes, whole blocks only; the rest waits for more.
  void Update(const std::uint8_t* data, std::size_t size,
              std::vector<std::uint8_t>* out);
  // The last block, padded with zeros.
  void Finish(std::vector<std::uint8_t>* out);
  // The coder's record: rounds, no salt, the IV.
  HeaderCoder Record() const;

 private:
  const CryptoCalls* crypto_ = nullptr;
  void* context_ = nullptr;  // EVP_CIPHER_CTX
  std::array<std::uint8_t, 16> iv_{};
  std::vector<std::uint8_t> pending_;
};

}  // namespace sevenzip
