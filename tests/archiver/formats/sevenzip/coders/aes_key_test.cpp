// The AES key derivation and decryption, checked against Python's hashlib
// and the `cryptography` package run by the test itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archiver/formats/sevenzip/coders/aes_key.h"
#include "archiver/formats/sevenzip/coders/decoders.h"
#include "archiver/formats/sevenzip/container/utf16.h"
#include "memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the program through the shell and returns what it prints, without the newlines at the end.
// The program stands between single quotes, so it may hold only double quotes itself. If the pipe
// cannot be opened the result is empty, which matches no expected key or ciphertext.
std::string Python(const std::string& program) {
  std::string command = "python3 -c '" + program + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe))
    out += buffer;
  if (pipe)
    pclose(pipe);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Testing i + 1 leaves out a lone last digit and lets an empty string give no bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The key as hashlib computes it from the description of the derivation.
std::string PythonKey(const std::string& password, const std::string& salt_hex,
                      int power) {
  // One hash runs over all rounds, each adding the salt, the password and the round number as
  // eight little-endian bytes; a power of 6 makes 64 rounds.
  return Python(
      "import hashlib\n"
      "pw = \"" + password + "\".encode(\"utf-16-le\")\n"
      "salt = bytes.fromhex(\"" + salt_hex + "\")\n"
      "h = hashlib.sha256()\n"
      "for i in range(1 << " + std::to_string(power) + "):\n"
      "    h.update(salt + pw + i.to_bytes(8, \"little\"))\n"
      "print(h.hexdigest())");
}

TEST(AesKey, DerivedAsHashlibDerivesIt) {
  struct Case {
    const char* password;
    const char* salt_hex;
    // The rounds as a power of two: 0 means a single round, 19 means 524288.
    int power;
  } cases[] = {
      {"secret", "", 0},
      {"secret", "", 6},
      {"pässwörd 日本", "0102030405060708", 10},
      {"x", "", 19},  // the rounds writers use
  };
  for (const Case& c : cases) {
    Bytes salt = FromHex(c.salt_hex);
    // The derivation takes the password as UTF-16LE bytes, the same form the Python side encodes,
    // so both hash equal input.
    sevenzip::AesKey key = sevenzip::DeriveAesKey(
        sevenzip::Utf8ToUtf16Le(c.password), c.power, salt);
    EXPECT_EQ(Hex(key.data(), key.size()),
              PythonKey(c.password, c.salt_hex, c.power))
        << c.password << " 2^" << c.power;
  }
}

TEST(AesKey, NoHashingPadsSaltAndPassword) {
  sevenzip::AesKey key = sevenzip::DeriveAesKey(
      sevenzip::Utf8ToUtf16Le("ab"), sevenzip::kNoHashing, {0xAA, 0xBB});
  // "ab" is four bytes in UTF-16LE; with the salt of two that makes six, and 26 zeros fill up the
  // key.
  Bytes expected = {0xAA, 0xBB, 'a', 0, 'b', 0};
  expected.resize(32, 0);
  EXPECT_EQ(Bytes(key.begin(), key.end()), expected);
}

TEST(AesKey, PropertiesGiveRoundsSaltAndIv) {
  struct Case {
    // The first byte holds the power in its low six bits, 0x80 for a salt and 0x40 for an IV. If
    // either flag is set, a second byte follows, whose high nibble belongs to the salt and low
    // nibble to the IV; each size is the nibble plus one. So 0xC5 0x12 means power 5, a salt of 1
    // + 1 bytes and an IV of 1 + 2.
    Bytes properties;
    // False for no bytes at all, a flag without its second byte, an IV shorter than its stated
    // size, and a byte left over when no flag is set.
    bool valid;
    int power;
    Bytes salt;
    Bytes iv;  // first bytes; the rest are zero
  } cases[] = {
      {{0x13}, true, 19, {}, {}},
      // IV of 16 bytes (low nibble 15), no salt.
      {{0x53, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       true, 19, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      // Salt of 2 and IV of 3; the IV is padded.
      {{0xC5, 0x12, 0xAA, 0xBB, 1, 2, 3}, true, 5, {0xAA, 0xBB}, {1, 2, 3}},
      // The nibble of a flag that is not set counts for nothing.
      {{0x85, 0x1F, 0xAA, 0xBB}, true, 5, {0xAA, 0xBB}, {}},
      {{}, false, 0, {}, {}},
      {{0x53}, false, 0, {}, {}},
      {{0x53, 0x0F, 1, 2}, false, 0, {}, {}},
      {{0x13, 0x00}, false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    sevenzip::AesParameters parameters;
    ASSERT_EQ(sevenzip::ParseAesProperties(c.properties, &parameters), c.valid)
        << Hex(c.properties.data(), c.properties.size());
    // After a refusal the parameters are not looked at, so the zeros in those cases mean nothing.
    if (!c.valid)
      continue;
    EXPECT_EQ(parameters.cycles_power, c.power);
    EXPECT_EQ(parameters.salt, c.salt);
    Bytes iv = c.iv;
    iv.resize(16, 0);
    EXPECT_EQ(Bytes(parameters.iv.begin(), parameters.iv.end()), iv);
  }
}

TEST(AesKey, CacheNeedsAPasswordAndRefusesEndlessRounds) {
  sevenzip::KeyCache none(std::nullopt);
  sevenzip::AesParameters parameters;
  parameters.cycles_power = 19;
  sevenzip::AesKey key;
  std::string error;
  EXPECT_EQ(none.Key(parameters, &key, &error), Result::kPassword);
  EXPECT_EQ(error, "a password is needed");
  sevenzip::KeyCache some(std::string("pw"));
  // 2^62 rounds would never finish, so the refusal has to come before any hashing.
  parameters.cycles_power = 62;
  EXPECT_EQ(some.Key(parameters, &key, &error), Result::kUnsupported);
}

TEST(AesKey, CacheDerivesEachKeyOnceWithinItsBudget) {
  // A budget of 16 keys of 2^4 rounds.
  sevenzip::KeyCache cache(std::string("pw"), 16 << 4);
  sevenzip::AesParameters parameters;
  // Each key costs 16 rounds, and the budget is 256.
  parameters.cycles_power = 4;
  sevenzip::AesKey first, again, key;
  std::string error;
  ASSERT_EQ(cache.Key(parameters, &first, &error), Result::kSuccess);
  // Fifteen more salts, with the empty one above, make 16 keys and spend the budget to the last
  // round.
  for (std::uint8_t salt = 1; salt < 16; ++salt) {
    parameters.salt = {salt};
    ASSERT_EQ(cache.Key(parameters, &key, &error), Result::kSuccess);
    EXPECT_NE(key, first);
  }
  // With nothing left to spend, success here shows that a key asked for again is not charged
  // twice.
  parameters.salt = {};
  ASSERT_EQ(cache.Key(parameters, &again, &error), Result::kSuccess);
  EXPECT_EQ(again, first);
  // A seventeenth key is new, so it has to be paid for and is refused.
  parameters.salt = {0xEE};
  EXPECT_EQ(cache.Key(parameters, &key, &error), Result::kUnsupported);
}

TEST(AesKey, CacheAdmitsInTheOrderAskedThenDerivesOnThreads) {
  // A budget of two keys of 2^10 rounds: the two admitted first.
  sevenzip::KeyCache cache(std::string("pw"), 2 << 10);
  std::vector<sevenzip::AesParameters> keys(3);
  for (std::uint8_t i = 0; i < 3; ++i) {
    keys[i].cycles_power = 10;
    keys[i].salt = {i};
  }
  std::string error;
  // Admitting charges the budget in call order: 1024 rounds each for the first two, and none
  // remain for the third. That settles which keys are allowed before the threads race for them.
  ASSERT_EQ(cache.Admit(keys[0], &error), Result::kSuccess);
  ASSERT_EQ(cache.Admit(keys[1], &error), Result::kSuccess);
  EXPECT_EQ(cache.Admit(keys[2], &error), Result::kUnsupported);
  EXPECT_NE(error.find("2^28"), std::string::npos) << error;
  // Eight threads each ask for both admitted keys and the one past them.
  std::vector<std::thread> threads;
  std::vector<sevenzip::AesKey> got(16);
  // Ints rather than bools, because vector<bool> packs its elements into shared words and
  // neighbouring threads would then race.
  std::vector<int> refused(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value since the loop goes on changing it. Each thread writes only its own
    // slots of `got` and `refused`, so these need no lock.
    threads.emplace_back([&, t] {
      sevenzip::AesKey key;
      std::string why;
      // Even threads ask for key 0 and then 1, odd ones the other way round, so both keys are
      // wanted by several threads at once.
      cache.Key(keys[t % 2], &got[2 * t], &why);
      cache.Key(keys[1 - t % 2], &got[2 * t + 1], &why);
      refused[t] = cache.Key(keys[2], &key, &why) == Result::kUnsupported;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  std::string password = sevenzip::Utf8ToUtf16Le("pw");
  for (int t = 0; t < 8; ++t) {
    // The expected keys are derived without the cache. For t = 3, got[6] belongs to keys[1] and
    // got[7] to keys[0].
    EXPECT_EQ(got[2 * t], sevenzip::DeriveAesKey(password, 10, keys[t % 2].salt));
    EXPECT_EQ(got[2 * t + 1],
              sevenzip::DeriveAesKey(password, 10, keys[1 - t % 2].salt));
    EXPECT_TRUE(refused[t]);
  }
}

// Ciphertext from the cryptography package: AES-256-CBC without padding.
Bytes PythonEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  // Key, IV and data go in as hex, and the ciphertext comes back the same way. The data must fill
  // whole blocks of 16 bytes, since nothing pads it.
  return FromHex(Python(
      "from cryptography.hazmat.primitives.ciphers import "
      "Cipher, algorithms, modes\n"
      "e = Cipher(algorithms.AES(bytes.fromhex(\"" +
      Hex(key.data(), key.size()) + "\")), modes.CBC(bytes.fromhex(\"" +
      Hex(iv.data(), iv.size()) +
      "\"))).encryptor()\n"
      "print((e.update(bytes.fromhex(\"" + Hex(plain.data(), plain.size()) +
      "\")) + e.finalize()).hex())"));
}

TEST(AesSource, DecryptsAndCutsToTheUnpackSize) {
  sevenzip::AesKey key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Bytes iv(16);
  for (std::size_t i = 0; i < iv.size(); ++i)
    iv[i] = static_cast<std::uint8_t>(0xF0 - i);
  Bytes plain(100);
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<std::uint8_t>(i * i);
  Bytes padded = plain;
  // Seven whole blocks; the 12 zeros added here must not come out of the decoder.
  padded.resize(112, 0);
  Bytes cipher = PythonEncrypt(Bytes(key.begin(), key.end()), iv, padded);
  // Stops here if Python gave no ciphertext, before the decoder is blamed for it.
  ASSERT_EQ(cipher.size(), 112u);
  // The packed bytes arrive singly, in whole blocks, in pieces that straddle blocks, and all at
  // once.
  for (std::size_t step : {1, 16, 50, 200}) {
    auto source = sevenzip::MakeAesDecoder(Memory(cipher, step), key, iv.data(),
                                          plain.size());
    Bytes out;
    ASSERT_EQ(ReadAll(*source, &out, step), Result::kSuccess);
    EXPECT_EQ(out, plain) << "step " << step;
  }
  // A packed stream that ends inside a block is cut off.
  Bytes cut(cipher.begin(), cipher.end() - 20);
  // 92 bytes are left, five blocks and 12 bytes of a sixth, while 100 are still asked for.
  auto source = sevenzip::MakeAesDecoder(Memory(cut), key, iv.data(), 100);
  Bytes out;
  EXPECT_EQ(ReadAll(*source, &out), Result::kDamaged);
}

}  // namespace
