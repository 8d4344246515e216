// MD5 digests, the list's digest of every file.
#pragma once

#include <openssl/evp.h>

#include <stdexcept>
#include <string_view>

#include "ListWriter.h"

namespace publisher {

// Feeds bytes to an OpenSSL digest context that the object owns until its destructor; copying is
// deleted because two objects would free the same context. Update may be called repeatedly, then
// Final once, and Of does both for bytes already in memory.
class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
      throw std::runtime_error("MD5 set-up failed");
    }
  }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  Digest Final() {
    Digest digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    return digest;
  }

  static Digest Of(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.Final();
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace publisher
