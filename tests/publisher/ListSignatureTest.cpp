// Signing and verifying the file list: Ed25519 over the list's exact bytes.
#include <gtest/gtest.h>

#include "Printers.h"
#include "SigningKeys.h"

#include "engine/ListSignature.h"

using engine::ListPublicKeyFromPem;
using engine::SignList;
using engine::VerifyListSignature;

namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The first test vector of RFC 8032 (an empty message): any Ed25519 implementation, the openssl
// tool's included, signs and verifies alike.
const std::string kVectorPrivatePem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
const std::string kVectorPublicPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
    "-----END PUBLIC KEY-----\n";
const char kVectorPublicHex[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char kVectorSignatureHex[] =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe24655141438e7a100b";

const std::string kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
    "<normal path=\"Data\\a.dat\" size=\"40\" hash=\"00112233445566778899aabbccddeeff\" "
    "timestamp=\"41d8000000000000\" />\n</files>\n";

}  // namespace

TEST(ListSignature, KnownAnswerOfTheStandardTestVector) {
  EXPECT_EQ(SignList("", kVectorPrivatePem), FromHex(kVectorSignatureHex));
  EXPECT_EQ(ListPublicKeyFromPem(kVectorPublicPem), kVectorPublicHex);
  EXPECT_TRUE(VerifyListSignature("", FromHex(kVectorSignatureHex), kVectorPublicHex));
}

TEST(ListSignature, OnlyTheSignedListUnderItsKeyVerifies) {
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  const std::string key = ListPublicKeyFromPem(keys.publicPem);
  const std::string signature = SignList(kList, keys.privatePem);
  ASSERT_EQ(signature.size(), engine::kListSignatureSize);
  platform::String problem;
  EXPECT_TRUE(VerifyListSignature(kList, signature, key, &problem)) << problem;

  std::string upperKey = key;
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(VerifyListSignature(kList, signature, upperKey));
  // While the key is replaced the launcher carries two; either may have signed.
  const std::string next = ListPublicKeyFromPem(signingtest::NewKeyPair().publicPem);
  EXPECT_TRUE(VerifyListSignature(kList, signature, key + " " + next, &problem)) << problem;
  EXPECT_TRUE(VerifyListSignature(kList, signature, next + " " + key, &problem)) << problem;

  std::string tamperedList = kList;
  tamperedList[tamperedList.find("size=\"40\"") + 6] = '5';
  std::string tamperedSignature = signature;
  tamperedSignature[17] ^= 0x20;
  const std::string otherKey = ListPublicKeyFromPem(signingtest::NewKeyPair().publicPem);
  const struct {
    const char* name;
    std::string list, signature, key;
    const char* problem;
  } refused[] = {
      {"tampered list", tamperedList, signature, key, "does not match"},
      {"list with a line end more", kList + "\n", signature, key, "does not match"},
      {"tampered signature", kList, tamperedSignature, key, "does not match"},
      {"wrong key", kList, signature, otherKey, "does not match"},
      {"empty signature", kList, "", key, "missing or not 64 bytes"},
      {"short signature", kList, signature.substr(0, 63), key, "missing or not 64 bytes"},
      {"signature with a byte more", kList, signature + "x", key, "missing or not 64 bytes"},
      {"key of 63 digits", kList, signature, key.substr(1), "not 64 hexadecimal digits"},
      {"key that is not hexadecimal", kList, signature, "g" + key.substr(1),
       "not 64 hexadecimal digits"},
      {"no key text", kList, signature, "", "not 64 hexadecimal digits"},
      {"second key of 63 digits", kList, signature, key + " " + otherKey.substr(1),
       "not 64 hexadecimal digits"},
      {"key and a space", kList, signature, key + " ", "not 64 hexadecimal digits"},
      {"three keys", kList, signature, otherKey + " " + otherKey + " " + key,
       "not 64 hexadecimal digits"},
      {"two keys, neither the signer's", kList, signature, otherKey + " " + otherKey,
       "does not match"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    problem.clear();
    EXPECT_FALSE(VerifyListSignature(c.list, c.signature, c.key, &problem));
    EXPECT_TRUE(problem.find(std::string(c.problem)) != std::string::npos) << problem;
  }
}

TEST(ListSignature, KeysOfAnotherKindOrFormAreRefused) {
  const signingtest::KeyPair ed = signingtest::NewKeyPair();
  const signingtest::KeyPair ec = signingtest::NewEcKeyPair();
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                           const_cast<char*>("secret"));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  const std::string encrypted(data, static_cast<size_t>(length));
  BIO_free(bio);
  EVP_PKEY_free(key);

  for (const std::string& pem : {ec.privatePem, ed.publicPem, encrypted, std::string("garbage")}) {
    platform::String problem;
    EXPECT_TRUE(SignList(kList, pem, &problem).empty()) << pem;
    EXPECT_TRUE(problem.find(std::string("Ed25519 private key")) != std::string::npos) << problem;
  }
  for (const std::string& pem : {ec.publicPem, ed.privatePem, std::string()}) {
    platform::String problem;
    EXPECT_TRUE(ListPublicKeyFromPem(pem, &problem).empty()) << pem;
    EXPECT_TRUE(problem.find(std::string("Ed25519 public key")) != std::string::npos) << problem;
  }
}
