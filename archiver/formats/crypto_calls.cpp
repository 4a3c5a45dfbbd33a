/*
 * Loads libcrypto at run time and fills a table of function pointers to call it through. Crypto
 * runs Load on its first call and keeps the outcome; Load opens the library and has Resolve look
 * up each name. One missing name fails the whole table, so a caller that gets a pointer can use
 * every field without testing it.
 */
#include "archiver/formats/crypto_calls.h"

#include <dlfcn.h>

namespace {

// calls may be used only where ok is true; otherwise error says why.
struct Loaded {
  CryptoCalls calls{};
  bool ok = false;
  std::string error;
};

// Call is deduced from the table's field, so the cast takes its signature from the OpenSSL header.
// Nothing checks that the name matches the field: the two must be kept in step by hand.
template <typename Call>
bool Resolve(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // The handle is not closed after success, since the table's pointers lead into the library for
  // the rest of the run.
  void* library = dlopen(QH_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror may return null, which must not be added to a string.
    const char* why = dlerror();
    loaded.error = std::string("cannot load " QH_LIBCRYPTO_SONAME " (") +
                   (why ? why : "unknown error") +
                   "): encryption needs it";
    return loaded;
  }
  CryptoCalls& c = loaded.calls;
  // The chain stops at the first name not found, leaving the later fields null.
  loaded.ok = Resolve(library, "EVP_CIPHER_CTX_new", &c.cipher_new) &&
              Resolve(library, "EVP_CIPHER_CTX_free", &c.cipher_free) &&
              Resolve(library, "EVP_CIPHER_CTX_set_padding",
                      &c.cipher_set_padding) &&
              Resolve(library, "EVP_aes_256_cbc", &c.aes_256_cbc) &&
              Resolve(library, "EVP_aes_256_ecb", &c.aes_256_ecb) &&
              Resolve(library, "EVP_DecryptInit_ex", &c.decrypt_init) &&
              Resolve(library, "EVP_DecryptUpdate", &c.decrypt_update) &&
              Resolve(library, "EVP_EncryptInit_ex", &c.encrypt_init) &&
              Resolve(library, "EVP_EncryptUpdate", &c.encrypt_update) &&
              Resolve(library, "EVP_MD_CTX_new", &c.digest_new) &&
              Resolve(library, "EVP_MD_CTX_free", &c.digest_free) &&
              Resolve(library, "EVP_sha256", &c.sha256) &&
              Resolve(library, "EVP_sha1", &c.sha1) &&
              Resolve(library, "EVP_DigestInit_ex", &c.digest_init) &&
              Resolve(library, "EVP_DigestUpdate", &c.digest_update) &&
              Resolve(library, "EVP_DigestFinal_ex", &c.digest_final) &&
              Resolve(library, "EVP_PKEY_new_raw_private_key",
                      &c.mac_key_new) &&
              Resolve(library, "EVP_PKEY_free", &c.mac_key_free) &&
              Resolve(library, "EVP_DigestSignInit", &c.sign_init) &&
              Resolve(library, "EVP_DigestSignUpdate", &c.sign_update) &&
              Resolve(library, "EVP_DigestSignFinal", &c.sign_final) &&
              Resolve(library, "PKCS5_PBKDF2_HMAC_SHA1",
                      &c.pbkdf2_hmac_sha1) &&
              Resolve(library, "RAND_bytes", &c.random_bytes);
  if (!loaded.ok)
    loaded.error = QH_LIBCRYPTO_SONAME " lacks a call encryption needs";
  return loaded;
}

}  // namespace

const CryptoCalls* Crypto(std::string* error) {
  // A static's guarded start rather than std::call_once, whose
  // thread-local state would make the library need the dynamic loader.
  static const Loaded loaded = Load();
  // A failure is kept too: later calls do not try to load again but give the same error.
  if (!loaded.ok)
    *error = loaded.error;
  return loaded.ok ? &loaded.calls : nullptr;
}
