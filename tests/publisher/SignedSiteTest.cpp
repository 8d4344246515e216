// Signing across the tools: the operator signs the site with the publisher and brands the launcher
// with the public key; the key the launcher carries verifies the site's signature.
#include <gtest/gtest.h>

#include "Printers.h"
#include "Processes.h"
#include "SigningKeys.h"
#include "TempDir.h"

#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/ListSignature.h"
#include "platform/Resources.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WriteFile;

// The settings a branded launcher decodes at start.
config::Settings SettingsOf(const std::string& launcher) {
  const auto bundle = platform::ResourceBundle::FromFile(std::string(launcher));
  EXPECT_TRUE(bundle);
  config::Settings settings;
  const auto* entry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId));
  EXPECT_TRUE(entry && config::DecodeSettings(bundle->Load(*entry), settings));
  return settings;
}

}  // namespace

TEST(SignedSite, BrandedLauncherKeyVerifiesThePublishedSignatureAndAnotherKeyDoesNot) {
  TempDir dir;
  WriteFile(dir / "game/readme.txt", "Welcome to Duskhollow.\n");
  WriteFile(dir / "game/Data/world.pak", std::string(100000, 'w'));
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(dir / "list.key", keys.privatePem);
  WriteFile(dir / "list.pub", keys.publicPem);
  WriteFile(dir / "other.pub", signingtest::NewKeyPair().publicPem);

  auto r = RunTool({PUBLISH_EXE, "-q", "--sign", dir / "list.key", dir / "game", dir / "site"},
                   dir.Path().string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string list = Slurp(dir / "site/files.xml");
  const std::string signature = Slurp(dir / "site/files.xml.sig");

  const auto brand = [&](const std::string& out, const std::string& pub) {
    const auto b = RunTool(
        {BRANDSMITH_EXE, LAUNCHER_EXE, "--out", out, "--server", "https://updates.example.org/",
         "--no-shortcut", "--game", "game", "--list-key", pub},
        dir.Path().string());
    ASSERT_EQ(b.exitCode, 0) << b.err;
  };
  brand(dir / "launcher", dir / "list.pub");
  brand(dir / "other-launcher", dir / "other.pub");

  platform::String problem;
  const config::Settings branded = SettingsOf(dir / "launcher");
  EXPECT_TRUE(engine::VerifyListSignature(list, signature, branded.ListPublicKey, &problem))
      << problem;
  const config::Settings other = SettingsOf(dir / "other-launcher");
  EXPECT_FALSE(engine::VerifyListSignature(list, signature, other.ListPublicKey));
}

// Replacing the signing key without a flag day: a launcher that carries both keys is published
// first, then the new key signs, and a later launcher drops the old key.
TEST(SignedSite, KeyRotationKeepsEveryStepVerifiableByTheLaunchersThatShouldTrustIt) {
  TempDir dir;
  WriteFile(dir / "game/readme.txt", "Welcome to Duskhollow.\n");
  const signingtest::KeyPair oldKeys = signingtest::NewKeyPair(),
                             newKeys = signingtest::NewKeyPair();
  WriteFile(dir / "old.key", oldKeys.privatePem);
  WriteFile(dir / "old.pub", oldKeys.publicPem);
  WriteFile(dir / "new.key", newKeys.privatePem);
  WriteFile(dir / "new.pub", newKeys.publicPem);
  const auto publish = [&](const std::string& key) {
    const auto r = RunTool({PUBLISH_EXE, "-q", "--sign", key, dir / "game", dir / "site"},
                           dir.Path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::pair(Slurp(dir / "site/files.xml"), Slurp(dir / "site/files.xml.sig"));
  };
  const auto brand = [&](const std::string& out, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {
        BRANDSMITH_EXE,  LAUNCHER_EXE, "--out", out, "--server", "https://updates.example.org/",
        "--no-shortcut", "--game",     "game"};
    for (const std::string& key : keys) args.insert(args.end(), {"--list-key", key});
    const auto b = RunTool(args, dir.Path().string());
    EXPECT_EQ(b.exitCode, 0) << b.err;
    return SettingsOf(out).ListPublicKey;
  };
  const auto verifies = [](const std::pair<std::string, std::string>& site,
                           const std::string& keys) {
    return engine::VerifyListSignature(site.first, site.second, keys);
  };

  // Before: the old key signs, the players' launcher carries it.
  const auto before = publish(dir / "old.key");
  const std::string oldOnly = brand(dir / "old-launcher", {dir / "old.pub"});
  EXPECT_TRUE(verifies(before, oldOnly));
  // 1. A launcher that carries both keys, published while the old key still signs.
  const std::string both = brand(dir / "both-launcher", {dir / "old.pub", dir / "new.pub"});
  EXPECT_EQ(both.size(), 129u);
  EXPECT_TRUE(verifies(before, both));
  // 2. Once players have it, the new key signs: the launcher with both keys takes the list.
  WriteFile(dir / "game/readme.txt", "Welcome back.\n");
  const auto after = publish(dir / "new.key");
  EXPECT_TRUE(verifies(after, both));
  EXPECT_FALSE(verifies(after, oldOnly));  // why step 1 comes first
  // 3. Later the old key is dropped: a list signed with it is no longer taken.
  const std::string newOnly = brand(dir / "new-launcher", {dir / "new.pub"});
  EXPECT_EQ(newOnly, engine::ListPublicKeyFromPem(newKeys.publicPem));
  EXPECT_TRUE(verifies(after, newOnly));
  EXPECT_FALSE(verifies(before, newOnly));
}
