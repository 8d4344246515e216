/*
 * Signs a list, checks a list's signature and turns a PEM public key into the hexadecimal form
 * that the check reads. Verification parses all configured keys first, then tries them in turn
 * until one fits. OpenSSL objects are held by owning pointers, so each early return frees them.
 * Failures go through one helper that also empties OpenSSL's error queue, which belongs to the
 * thread and is shared with its TLS code.
 */
#include "engine/ListSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace engine {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Returns false so that a check can return the call itself; the functions that give a string call
// it and then return an empty one.
bool Fail(platform::String* problem, const char* text) {
  ERR_clear_error();  // nothing of this may reach the TLS layer's error checks
  if (problem) *problem = std::string(text);
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The raw key bytes of its text form; empty when the text is not 64 hexadecimal digits.
std::string KeyFromHex(std::string_view hex) {
  // The exact length also keeps hex[i + 1] in range in the loop.
  if (hex.size() != 2 * kListPublicKeySize) return {};
  std::string raw;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    // "a3" gives 10 * 16 + 3 = 163.
    raw.push_back(static_cast<char>(high * 16 + low));
  }
  return raw;
}

// A key file that asks for a passphrase is refused rather than prompting on the terminal.
int NoPassphrase(char*, int, int, void*) {
  return -1;
}

// The BIO reads the caller's memory in place without copying it, so `bytes` must outlive it.
std::unique_ptr<BIO, BioFree> ReadOnlyBio(std::string_view bytes) {
  return std::unique_ptr<BIO, BioFree>(
      BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Takes a null key as well, so a PEM that could not be parsed and a key of another type, such as
// RSA, are refused by the same test.
bool IsEd25519(const Key& key) {
  return key && EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519;
}

// The raw bytes of each key in the text form; empty when one of them is not 64 hexadecimal
// digits or there are more than kMaxListKeys.
std::vector<std::string> KeysFromHex(std::string_view keys) {
  std::vector<std::string> raw;
  for (size_t at = 0;;) {
    // The last key has no separator after it; min turns npos into the end of the text.
    const size_t end = std::min(keys.find(kListKeySeparator, at), keys.size());
    raw.push_back(KeyFromHex(keys.substr(at, end - at)));
    // One bad key rejects the whole text rather than leaving the other in force. An empty text, a
    // doubled separator or a trailing one yields an empty part and is refused the same way.
    if (raw.back().empty() || raw.size() > kMaxListKeys) return {};
    if (end == keys.size()) return raw;
    at = end + 1;
  }
}

// `raw` comes from KeysFromHex and so has the 32 bytes an Ed25519 key needs. The chain stops at
// the first step that fails, and each such failure counts as "not verified".
bool VerifiesUnder(std::string_view list, std::string_view signature, const std::string& raw) {
  const Key key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  const Context context(EVP_MD_CTX_new());
  // Ed25519 hashes the message itself: no digest is named.
  const bool verified =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(list.data()),
                       list.size()) == 1;
  ERR_clear_error();  // a failed check leaves nothing for the TLS layer's error checks
  return verified;
}

}  // namespace

bool VerifyListSignature(std::string_view list, std::string_view signature,
                         std::string_view publicKeyHex, platform::String* problem) {
  const std::vector<std::string> keys = KeysFromHex(publicKeyHex);
  // An unusable key setting is a refusal, never a reason to skip the check.
  if (keys.empty()) {
    return Fail(problem,
                "The launcher's list key is not 64 hexadecimal digits (or two such keys, "
                "separated by a space).");
  }
  if (signature.size() != kListSignatureSize) {
    return Fail(problem, "The file list's signature is missing or not 64 bytes long.");
  }
  // During a key change the list may be signed with either key, so a mismatch under the first is
  // not yet a failure; only after the last is the list refused.
  for (const std::string& raw : keys) {
    if (VerifiesUnder(list, signature, raw)) return true;
  }
  return Fail(problem, "The file list's signature does not match the list.");
}

std::string SignList(std::string_view list, std::string_view privateKeyPem,
                     platform::String* problem) {
  const auto bio = ReadOnlyBio(privateKeyPem);
  const Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  if (!IsEd25519(key)) {
    Fail(problem, "the key is not an unencrypted Ed25519 private key in PEM form");
    return {};
  }
  const Context context(EVP_MD_CTX_new());
  std::string signature(kListSignatureSize, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, which must again be
  // exactly the signature's size.
  size_t length = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(list.data()), list.size()) != 1 ||
      length != kListSignatureSize) {
    Fail(problem, "the list cannot be signed with this key");
    return {};
  }
  return signature;
}

std::string ListPublicKeyFromPem(std::string_view publicKeyPem, platform::String* problem) {
  const auto bio = ReadOnlyBio(publicKeyPem);
  const Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  unsigned char raw[kListPublicKeySize];
  size_t length = sizeof raw;
  // The type is tested first, so the raw key is read only from a key that exists and is Ed25519.
  if (!IsEd25519(key) || EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 ||
      length != sizeof raw) {
    Fail(problem, "the key is not an Ed25519 public key in PEM form");
    return {};
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : raw) {
    // The high half comes first, as KeyFromHex expects: 0xa3 gives "a" for 10, then "3".
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

}  // namespace engine
