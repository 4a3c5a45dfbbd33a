// AES coder properties and the key derived from the password.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archiver/formats/sevenzip/container/status.h"

namespace sevenzip {

using AesKey = std::array<std::uint8_t, 32>;

// From the coder's properties: rounds of hashing as a power of two (0x3F
// means none), the salt, and the IV padded with zeros.
struct AesParameters {
  int cycles_power = 0;
  std::vector<std::uint8_t> salt;
  std::array<std::uint8_t, 16> iv{};
};

bool ParseAesProperties(const std::vector<std::uint8_t>& properties,
                        AesParameters* parameters);

// Above this power, one key would take minutes: refused as unsupported.
constexpr int kMaxCyclesPower = 24;
// Rounds of hashing one archive may ask for over all its keys. Writers use
// one key per archive, or a salt and so a key per folder; a header that
// gives every folder a new salt costs a derivation each, so the total is
// bounded: 2,048 keys at the usual 2^19 rounds, a minute or two.
constexpr std::uint64_t kKeyRoundsBudget = std::uint64_t{1} << 30;
constexpr int kNoHashing = 0x3F;

// SHA-256 over 2^cycles_power rounds of salt, password (UTF-16LE) and the
// round as 8 little-endian bytes; with kNoHashing, salt and password
// zero-padded to 32 bytes.
AesKey DeriveAesKey(const std::string& password_utf16le,
                    int cycles_power,
                    const std::vector<std::uint8_t>& salt);

// The password of an open archive and the keys derived from it, kept since
// every folder usually shares one salt; safe to use from several threads.
class KeyCache {
 public:
  explicit KeyCache(std::optional<std::string> password_utf8,
                    std::uint64_t rounds_budget = kKeyRoundsBudget);

  bool has_password() const { return password_.has_value(); }
  // Fails with "a password is needed" without one.
  Status Key(const AesParameters& parameters, AesKey* key);

 private:
  std::optional<std::string> password_;  // UTF-16LE
  std::uint64_t rounds_left_;
  std::mutex mutex_;
  std::map<std::pair<int, std::vector<std::uint8_t>>, AesKey> keys_;
};

}  // namespace sevenzip
