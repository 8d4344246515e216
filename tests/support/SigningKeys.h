// Keys in PEM form for tests: Ed25519 key pairs for signing, as the operator's tools write them.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

namespace signingtest {

struct KeyPair {
  std::string privatePem;  // as `openssl genpkey -algorithm ed25519` writes it
  std::string publicPem;   // as `openssl pkey -pubout` writes it
};

// What `write` puts into a memory BIO.
template <typename Write>
std::string PemText(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

inline std::string Pem(EVP_PKEY* key, bool privatePart) {
  return PemText([&](BIO* bio) {
    if (privatePart) {
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    } else {
      PEM_write_bio_PUBKEY(bio, key);
    }
  });
}

inline KeyPair PairOf(EVP_PKEY* key) {
  KeyPair pair{Pem(key, true), Pem(key, false)};
  EVP_PKEY_free(key);
  return pair;
}

// A fresh Ed25519 key pair.
inline KeyPair NewKeyPair() {
  return PairOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

// A key pair of another kind (ECDSA P-256), which list signing does not take.
inline KeyPair NewEcKeyPair() {
  return PairOf(EVP_EC_gen("P-256"));
}

}  // namespace signingtest
