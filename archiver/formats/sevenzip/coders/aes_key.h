// AES coder properties and the key derived from the password.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archiver/formats/sevenzip/container/failures.h"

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

// Above this power, one key would take seconds: refused as unsupported.
constexpr int kMaxCyclesPower = 24;
// Rounds of hashing one run may spend over all its keys: 16 keys of the
// most rounds, or 512 at the usual 2^19. Writers use one key per archive,
// or a salt and so a key per folder; a header that gives every folder a
// new salt would otherwise cost a derivation each.
constexpr int kKeyRoundsBudgetPower = 28;
constexpr std::uint64_t kKeyRoundsBudget = std::uint64_t{1}
                                           << kKeyRoundsBudgetPower;
constexpr int kNoHashing = 0x3F;

// SHA-256 over 2^cycles_power rounds of salt, password (UTF-16LE) and the
// round as 8 little-endian bytes; with kNoHashing, salt and password
// zero-padded to 32 bytes.
AesKey DeriveAesKey(const std::string& password_utf16le,
                    int cycles_power,
                    const std::vector<std::uint8_t>& salt);

// The password of an open archive and the keys derived from it, each
// once, since every folder usually shares one salt. Safe to use from
// several threads: different keys are derived at the same time, a thread
// wanting a key being derived waits for it.
class KeyCache {
 public:
  explicit KeyCache(std::optional<std::string> password_utf8,
                    std::uint64_t rounds_budget = kKeyRoundsBudget);

  bool has_password() const { return password_.has_value(); }
  // Counts a key against the budget, before it is needed: called for the
  // folders in archive order, it decides which keys the budget covers
  // whatever order the threads then ask in. Fails past the budget.
  Result Admit(const AesParameters& parameters, std::string* error);
  // Admits the key if it was not, derives it on first use. Fails with "a
  // password is needed" without one.
  Result Key(const AesParameters& parameters, AesKey* key, std::string* error);

 private:
  // A key, derived under its own lock by the first thread that needs it.
  struct Slot {
    std::mutex mutex;
    bool derived = false;
    AesKey key{};
  };
  using KeyId = std::pair<int, std::vector<std::uint8_t>>;

  // The key's slot, admitted if it was not; under mutex_.
  Result Find(const AesParameters& parameters, Slot** slot, std::string* error);

  std::optional<std::string> password_;  // UTF-16LE
  std::uint64_t rounds_left_;
  std::mutex mutex_;
  std::map<KeyId, std::unique_ptr<Slot>> keys_;
};

}  // namespace sevenzip
