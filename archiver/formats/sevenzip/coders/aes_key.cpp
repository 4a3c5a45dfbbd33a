#include "archiver/formats/sevenzip/coders/aes_key.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "archiver/formats/sevenzip/container/utf16.h"

namespace sevenzip {

bool ParseAesProperties(const std::vector<std::uint8_t>& properties,
                        AesParameters* parameters) {
  if (properties.empty())
    return false;
  std::uint8_t first = properties[0];
  parameters->cycles_power = first & 0x3F;
  if ((first & 0xC0) == 0)
    return properties.size() == 1;
  if (properties.size() < 2)
    return false;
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
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
      EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  for (std::uint64_t i = 0; i < (std::uint64_t{1} << cycles_power); ++i) {
    for (int b = 0; b < 8; ++b)
      round[counter_at + b] = static_cast<char>(i >> (8 * b));
    EVP_DigestUpdate(context.get(), round.data(), round.size());
  }
  EVP_DigestFinal_ex(context.get(), key.data(), nullptr);
  return key;
}

KeyCache::KeyCache(std::optional<std::string> password_utf8,
                   std::uint64_t rounds_budget)
    : rounds_left_(rounds_budget) {
  if (password_utf8)
    password_ = Utf8ToUtf16Le(*password_utf8);
}

Status KeyCache::Key(const AesParameters& parameters, AesKey* key) {
  if (!password_)
    return PasswordNeeded();
  if (parameters.cycles_power > kMaxCyclesPower &&
      parameters.cycles_power != kNoHashing)
    return Fail(Result::kUnsupported, "AES with too many key rounds");
  std::lock_guard<std::mutex> lock(mutex_);
  auto id = std::make_pair(parameters.cycles_power, parameters.salt);
  auto found = keys_.find(id);
  if (found == keys_.end()) {
    std::uint64_t rounds = parameters.cycles_power == kNoHashing
                               ? 0
                               : std::uint64_t{1} << parameters.cycles_power;
    if (rounds > rounds_left_)
      return Fail(Result::kUnsupported, "AES with too many different keys");
    rounds_left_ -= rounds;
    AesKey derived =
        DeriveAesKey(*password_, parameters.cycles_power, parameters.salt);
    found = keys_.emplace(id, derived).first;
  }
  *key = found->second;
  return {};
}

}  // namespace sevenzip
