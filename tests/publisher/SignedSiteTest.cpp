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
