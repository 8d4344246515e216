// A launcher that carries a list key acts only on a list signed with it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "TempDir.h"
#include "WorkingFolder.h"
#include "engine/ListSignature.h"
#include "platform/MessageBox.h"

using namespace testsupport;

namespace {

struct KeyPair {
  std::string privatePem;
  std::string publicHex;
};

KeyPair MakeKeyPair() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, key);
  auto text = [](BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
  };
  KeyPair pair;
  pair.privatePem = text(priv);
  const std::string public_pem = text(pub);
  pair.publicHex = engine::ListPublicKeyFromPem(public_pem);
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(key);
  return pair;
}

class SignedListTest : public ::testing::Test {
 protected:
  SignedListTest() : folder_(dir_.Path()), server_([this](const Request& r) { return Handle(r); }) {
    site_.Add({"a.txt", "alpha"});
  }
  Reply Handle(const Request& r) {
    if (r.path == "/files.xml.sig") {
      if (signature_.empty()) return Reply{404, "not found"};
      return Reply{200, signature_};
    }
    return site_.Handle(r);
  }
  void Run(const std::string& key) {
    auto settings = rig_.Settings(server_.BaseUrl());
    settings.LauncherFolder = QString::fromStdString(dir_.Path().string() + "/");
    settings.ListPublicKey = QString::fromStdString(key);
    rig_.Run(settings);
  }
  bool SignatureRequested() const {
    for (const auto& r : server_.Requests()) {
      if (r.path == "/files.xml.sig") return true;
    }
    return false;
  }

  TempDir dir_;
  WorkingFolder folder_;
  Site site_;
  std::string signature_;
  TestServer server_;
  EngineRig rig_;
  KeyPair key_ = MakeKeyPair();
};

}  // namespace

TEST_F(SignedListTest, ListSignedWithTheKeyIsActedOn) {
  signature_ = engine::SignList(site_.ListXml(), key_.privatePem);
  platform::MessageBoxRecorder boxes;
  Run(key_.publicHex);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_EQ(rig_.status.Tag(), 6);
}

TEST_F(SignedListTest, ListWithoutAGoodSignatureIsRefusedBeforeAnythingIsWritten) {
  const KeyPair other = MakeKeyPair();
  struct Case {
    const char* name;
    std::string signature;
  } cases[] = {
      {"no signature on the server", ""},
      {"signed with another key", engine::SignList(site_.ListXml(), other.privatePem)},
      {"signature of another list", engine::SignList(site_.ListXml() + " ", key_.privatePem)},
      {"not a signature", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signature_ = c.signature;
    platform::MessageBoxRecorder boxes;
    Run(key_.publicHex);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].caption, QStringLiteral("Untrusted file list"));
    EXPECT_TRUE(boxes.Records()[0].text.startsWith(
        QStringLiteral("The file list is not signed by this game's publisher: ")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
    EXPECT_EQ(rig_.status.Tag(), 3);
    EXPECT_TRUE(rig_.start.Enabled());
  }
}

TEST_F(SignedListTest, LauncherWithoutAKeyIgnoresSignatures) {
  Run("");
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_FALSE(SignatureRequested());
}
