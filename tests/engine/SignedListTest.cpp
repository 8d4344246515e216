// A launcher that carries a list key acts only on a list signed with it.
#include <gtest/gtest.h>

#include "Printers.h"
#include "SigningKeys.h"
#include "SiteRun.h"
#include "engine/ListSignature.h"
#include "platform/MessageBox.h"

using namespace testsupport;

namespace {

class SignedListTest : public SiteRun {
 protected:
  SignedListTest() { site_.Add({"a.txt", "alpha"}); }
  Reply Handle(const Request& r) override {
    if (r.path == "/files.xml.sig") {
      if (signature_.empty()) return Reply{404, "not found"};
      return Reply{200, signature_};
    }
    return site_.Handle(r);
  }
  void Run(const std::string& key) {
    auto settings = SiteSettings();
    settings.ListPublicKey = std::string(key);
    rig_.Run(settings);
  }
  bool SignatureRequested() const {
    for (const auto& r : server_.Requests()) {
      if (r.path == "/files.xml.sig") return true;
    }
    return false;
  }

  std::string signature_;
  signingtest::KeyPair key_ = signingtest::NewKeyPair();
  std::string publicHex_ = engine::ListPublicKeyFromPem(key_.publicPem);  // as settings carry it
};

}  // namespace

TEST_F(SignedListTest, ListSignedWithTheKeyIsActedOn) {
  signature_ = engine::SignList(site_.ListXml(), key_.privatePem);
  platform::MessageBoxRecorder boxes;
  Run(publicHex_);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
}

TEST_F(SignedListTest, ListWithoutAGoodSignatureIsRefusedBeforeAnythingIsWritten) {
  const signingtest::KeyPair other = signingtest::NewKeyPair();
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
    Run(publicHex_);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].caption, std::string("Untrusted file list"));
    EXPECT_TRUE(boxes.Records()[0].text.starts_with(
        std::string("The file list is not signed by this game's publisher: ")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);
  }
}

TEST_F(SignedListTest, LauncherWithoutAKeyIgnoresSignatures) {
  Run("");
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_FALSE(SignatureRequested());
}
