// The calls to libcrypto that the writers and the 7z coders make (AES-256
// in CBC and ECB mode, SHA-256, HMAC-SHA1, PBKDF2, random bytes), through
// libcrypto loaded with dlopen on first use: it is the largest library the
// library would load otherwise, and nothing but encryption needs it.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

struct CryptoCalls {
  decltype(&EVP_CIPHER_CTX_new) cipher_new;
  decltype(&EVP_CIPHER_CTX_free) cipher_free;
  decltype(&EVP_CIPHER_CTX_set_padding) cipher_set_padding;
  decltype(&EVP_aes_256_cbc) aes_256_cbc;
  decltype(&EVP_aes_256_ecb) aes_256_ecb;
  decltype(&EVP_DecryptInit_ex) decrypt_init;
  decltype(&EVP_DecryptUpdate) decrypt_update;
  decltype(&EVP_EncryptInit_ex) encrypt_init;
  decltype(&EVP_EncryptUpdate) encrypt_update;
  decltype(&EVP_MD_CTX_new) digest_new;
  decltype(&EVP_MD_CTX_free) digest_free;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_sha1) sha1;
  decltype(&EVP_DigestInit_ex) digest_init;
  decltype(&EVP_DigestUpdate) digest_update;
  decltype(&EVP_DigestFinal_ex) digest_final;
  // HMAC: a key of type EVP_PKEY_HMAC, signed with a digest.
  decltype(&EVP_PKEY_new_raw_private_key) mac_key_new;
  decltype(&EVP_PKEY_free) mac_key_free;
  decltype(&EVP_DigestSignInit) sign_init;
  decltype(&EVP_DigestSignUpdate) sign_update;
  decltype(&EVP_DigestSignFinal) sign_final;
  decltype(&PKCS5_PBKDF2_HMAC_SHA1) pbkdf2_hmac_sha1;
  decltype(&RAND_bytes) random_bytes;
};

// Loaded on the first call, once; nullptr with error when libcrypto cannot
// be loaded.
const CryptoCalls* Crypto(std::string* error);
