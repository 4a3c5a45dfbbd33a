/*
 * Turns the properties of an AES coder into parameters, and a password into the 32-byte key those
 * parameters call for. KeyCache keeps one slot for each pair of cycles power and salt: Find
 * creates the slot and charges its rounds to a budget, and Key then fills it with DeriveAesKey on
 * first use. Two levels of lock are at work: mutex_ guards the map and the budget and is held
 * briefly, while a slot's own mutex covers the slow derivation.
 */
#include "archiver/formats/sevenzip/coders/aes_key.h"

#include <algorithm>
#include <memory>

#include "archiver/formats/crypto_calls.h"
#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {

bool ParseAesProperties(const std::vector<std::uint8_t>& properties,
                        AesParameters* parameters) {
  if (properties.empty())
    return false;
  std::uint8_t first = properties[0];
  parameters->cycles_power = first & 0x3F;
  // Neither flag bit is set, so there is no size byte, and a longer input is refused. Salt and IV
  // stay as the caller passed them.
  if ((first & 0xC0) == 0)
    return properties.size() == 1;
  if (properties.size() < 2)
    return false;
  // Each nibble holds a size less one, so a flagged field has 1 to 16 bytes. For example, 0xD3
  // 0x7F gives power 19, 8 bytes of salt and 16 of IV, 26 bytes in all.
  std::size_t salt_size = (first & 0x80) ? (properties[1] >> 4) + 1 : 0;
  std::size_t iv_size = (first & 0x40) ? (properties[1] & 0x0F) + 1 : 0;
  if (properties.size() != 2 + salt_size + iv_size)
    return false;
  parameters->salt.assign(properties.begin() + 2,
                          properties.begin() + 2 + salt_size);
  parameters->iv.fill(0);
  std::copy_n(properties.begin() + 2 + salt_size, iv_size,
              parameters->iv.begin());
  return true;
}

namespace {

// Rounds hashed per call: the counter's low byte runs through a block of
// this many rounds built once, its higher bytes are set per block. About
// three times as fast as a call per round.
constexpr std::uint64_t kRoundsPerBlock = 256;

// Zero rounds for kNoHashing also means that such a key costs nothing from the budget. Other
// powers must stay below 64 for the shift.
std::uint64_t RoundsOf(int cycles_power) {
  return cycles_power == kNoHashing ? 0 : std::uint64_t{1} << cycles_power;
}

}  // namespace

AesKey DeriveAesKey(const std::string& password_utf16le,
                    int cycles_power,
                    const std::vector<std::uint8_t>& salt) {
  AesKey key{};
  std::string round(salt.begin(), salt.end());
  round += password_utf16le;
  if (cycles_power == kNoHashing) {
    std::copy_n(round.begin(), std::min(round.size(), key.size()), key.begin());
    return key;
  }
  std::size_t counter_at = round.size();
  round.append(8, '\0');
  std::uint64_t rounds = RoundsOf(cycles_power);
  // Both values are powers of two, so the blocks cover the rounds exactly: power 4 makes one block
  // of 16 rounds, power 19 makes 2048 blocks of 256.
  std::uint64_t per_block = std::min(rounds, kRoundsPerBlock);
  std::string block;
  for (std::uint64_t i = 0; i < per_block; ++i) {
    round[counter_at] = static_cast<char>(i);
    block += round;
  }
  std::string unavailable;
  const CryptoCalls* crypto = Crypto(&unavailable);
  if (crypto == nullptr)
    return key;  // KeyCache and the encoder fail first
  std::unique_ptr<EVP_MD_CTX, decltype(crypto->digest_free)> context(
      crypto->digest_new(), crypto->digest_free);
  crypto->digest_init(context.get(), crypto->sha256(), nullptr);
  for (std::uint64_t first = 0; first < rounds; first += per_block) {
    // Byte 0 of each counter already holds i and stays. With `first` at 0x300, byte 1 becomes 3 in
    // every round of the block, which gives counters 0x300 to 0x3FF.
    for (std::uint64_t i = 0; i < per_block; ++i) {
      for (int b = 1; b < 8; ++b)
        block[i * round.size() + counter_at + b] =
            static_cast<char>(first >> (8 * b));
    }
    crypto->digest_update(context.get(), block.data(), block.size());
  }
  crypto->digest_final(context.get(), key.data(), nullptr);
  return key;
}

KeyCache::KeyCache(std::optional<std::string> password_utf8,
                   std::uint64_t rounds_budget)
    : rounds_left_(rounds_budget) {
  if (password_utf8)
    password_ = Utf8ToUtf16Le(*password_utf8);
}

Result KeyCache::Find(const AesParameters& parameters, Slot** slot,
                      std::string* error) {
  if (parameters.cycles_power > kMaxCyclesPower &&
      parameters.cycles_power != kNoHashing)
    return Fail(Result::kUnsupported, "AES with too many key rounds", error);
  std::unique_ptr<Slot>& found =
      keys_[KeyId(parameters.cycles_power, parameters.salt)];
  if (!found) {
    std::uint64_t rounds = RoundsOf(parameters.cycles_power);
    if (rounds > rounds_left_) {
      // Drops the empty entry that the lookup above has just inserted. `found` dangles from here
      // on and must not be used.
      keys_.erase(KeyId(parameters.cycles_power, parameters.salt));
      return Fail(Result::kUnsupported,
                  "more AES keys than one run derives (2^" +
                      std::to_string(kKeyRoundsBudgetPower) +
                      " rounds of hashing in all)",
                  error);
    }
    rounds_left_ -= rounds;
    // A filled slot is never erased or moved, so Key may go on using the pointer after it has
    // released mutex_.
    found = std::make_unique<Slot>();
  }
  *slot = found.get();
  return Result::kSuccess;
}

Result KeyCache::Admit(const AesParameters& parameters, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* slot;
  return Find(parameters, &slot, error);
}

Result KeyCache::Key(const AesParameters& parameters, AesKey* key,
                     std::string* error) {
  if (!password_)
    return PasswordNeeded(error);
  // Checked before deriving, because DeriveAesKey has no way to report a failure.
  if (Crypto(error) == nullptr)
    return Result::kUnsupported;
  Slot* slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Result result = Find(parameters, &slot, error);
        result != Result::kSuccess)
      return result;
  }
  // Under the key's own lock, so that other keys are derived meanwhile.
  std::lock_guard<std::mutex> lock(slot->mutex);
  if (!slot->derived) {
    slot->key =
        DeriveAesKey(*password_, parameters.cycles_power, parameters.salt);
    slot->derived = true;
  }
  *key = slot->key;
  return Result::kSuccess;
}

}  // namespace sevenzip
