// Brandsmith's writing code against the launcher's own decoder.
#include <gtest/gtest.h>

#include "FakeLauncher.h"
#include "Printers.h"
#include "TempDir.h"

#include "brandsmith/Branding.h"
#include "brandsmith/Options.h"
#include "brandsmith/Refusal.h"
#include "config/Settings.h"
#include "platform/MessageBox.h"

using brandsmith::Options;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class BrandingRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(launcher, brandsmithtest::FakeLauncher()); }
  void TearDown() override { platform::SetOwnResources(platform::ResourceBundle()); }

  Options BaseOptions() const {
    Options options;
    options.launcher = QString::fromStdString(launcher);
    options.server = QStringLiteral("https://updates.example.org/duskhollow/");
    options.shortcut = QString::fromUtf8("Duskhollow — لعبة");
    options.game = QStringLiteral("Game/bin\\duskhollow");
    return options;
  }

  // What the launcher at `path` decodes when it starts.
  config::Settings DecodeAsLauncher(const std::string& path, double stamp = 0) {
    auto bundle = platform::ResourceBundle::FromFile(QString::fromStdString(path));
    EXPECT_TRUE(bundle);
    platform::SetOwnResources(std::move(*bundle));
    return config::Settings(config::kSettingsResourceId, stamp);
  }

  TempDir dir;
  const std::string launcher = dir / "launcher";
  platform::MessageBoxRecorder boxes;
};

TEST_F(BrandingRoundTrip, LauncherDecodesWhatBrandsmithWrote) {
  Options options = BaseOptions();
  options.reservedText = QStringLiteral("build 7");
  options.reservedFlag = true;
  options.news = QStringLiteral("https://news.example.org/launcher");
  options.facebook = QStringLiteral("https://facebook.example.org/duskhollow");
  options.discord = QStringLiteral("https://discord.example.org/invite/dusk");
  brandsmith::Brand(options);

  const config::Settings s = DecodeAsLauncher(launcher, 12.5);
  EXPECT_EQ(s.ReservedText, QStringLiteral("build 7"));
  EXPECT_EQ(s.ServerAddress, QStringLiteral("https://updates.example.org/duskhollow/"));
  EXPECT_EQ(s.ShortcutName, QString::fromUtf8("Duskhollow — لعبة"));
  EXPECT_FALSE(s.SkipShortcut);
  EXPECT_TRUE(s.ReservedFlag);
  EXPECT_EQ(s.GamePath, QStringLiteral("Game\\bin\\duskhollow"));
  EXPECT_EQ(s.NewsAddress, QStringLiteral("https://news.example.org/launcher"));
  EXPECT_EQ(s.FacebookAddress, QStringLiteral("https://facebook.example.org/duskhollow"));
  EXPECT_EQ(s.DiscordAddress, QStringLiteral("https://discord.example.org/invite/dusk"));
  EXPECT_TRUE(s.ForumAddress.isEmpty());
  EXPECT_TRUE(s.WebsiteAddress.isEmpty());
  EXPECT_TRUE(s.AccountAddress.isEmpty());
  EXPECT_EQ(s.UpdateStamp, 12.5);
  EXPECT_TRUE(boxes.Records().empty());

  // The program image and the other resources pass through untouched.
  const auto bundle = platform::ResourceBundle::FromFile(QString::fromStdString(launcher));
  EXPECT_EQ(bundle->ProgramImage(), brandsmithtest::kProgramImage);
  EXPECT_EQ(bundle->LoadString(1), QStringLiteral("Loading..."));
  EXPECT_EQ(bundle->LoadString(0), QStringLiteral("Cambria|Caladea"));
}

TEST_F(BrandingRoundTrip, RebrandingReplacesTheGivenSettingsAndKeepsTheOthers) {
  Options first = BaseOptions();
  first.news = QStringLiteral("https://news.example.org/");
  first.website = QStringLiteral("https://duskhollow.example.org/");
  first.reservedText = QStringLiteral("build 7");
  brandsmith::Brand(first);

  Options second;
  second.launcher = QString::fromStdString(launcher);
  second.server = QStringLiteral("http://mirror.example.net/");
  second.noShortcut = true;
  brandsmith::Brand(second);

  config::Settings s = DecodeAsLauncher(launcher);
  EXPECT_EQ(s.ServerAddress, QStringLiteral("http://mirror.example.net/"));
  EXPECT_TRUE(s.SkipShortcut);
  EXPECT_EQ(s.ShortcutName, QString::fromUtf8("Duskhollow — لعبة"));
  EXPECT_EQ(s.GamePath, QStringLiteral("Game\\bin\\duskhollow"));
  EXPECT_EQ(s.ReservedText, QStringLiteral("build 7"));
  EXPECT_EQ(s.NewsAddress, QStringLiteral("https://news.example.org/"));
  EXPECT_EQ(s.WebsiteAddress, QStringLiteral("https://duskhollow.example.org/"));

  // An empty value clears an optional setting; a shortcut name turns the shortcut back on.
  Options third;
  third.launcher = QString::fromStdString(launcher);
  third.news = QString();
  third.shortcut = QStringLiteral("Dusk");
  brandsmith::Brand(third);
  s = DecodeAsLauncher(launcher);
  EXPECT_TRUE(s.NewsAddress.isEmpty());
  EXPECT_FALSE(s.SkipShortcut);
  EXPECT_EQ(s.ShortcutName, QStringLiteral("Dusk"));
  EXPECT_EQ(s.WebsiteAddress, QStringLiteral("https://duskhollow.example.org/"));

  const auto bundle = platform::ResourceBundle::FromFile(QString::fromStdString(launcher));
  int settingsResources = 0;
  for (const auto& e : bundle->Entries()) {
    settingsResources +=
        e.type == platform::RT_RCDATA && !e.key.named && e.key.id == config::kSettingsResourceId;
  }
  EXPECT_EQ(settingsResources, 1);
}

TEST_F(BrandingRoundTrip, FirstBrandingWithoutTheNeededSettingsIsRefused) {
  const std::string before = ReadFile(launcher);
  Options options;
  options.launcher = QString::fromStdString(launcher);
  options.website = QStringLiteral("https://duskhollow.example.org/");
  try {
    brandsmith::Brand(options);
    ADD_FAILURE() << "branded";
  } catch (const brandsmith::Refusal& refusal) {
    EXPECT_EQ(refusal.Code(), brandsmith::kExitBadArguments);
    EXPECT_EQ(refusal.Message(),
              QStringLiteral("the launcher carries no settings yet, so they need --server URL and "
                             "--game PATH and --shortcut NAME (or --no-shortcut)"));
  }
  EXPECT_EQ(ReadFile(launcher), before);
}

TEST_F(BrandingRoundTrip, ReskinningAloneKeepsTheSettings) {
  brandsmith::Brand(BaseOptions());
  const std::string font = brandsmithtest::FontOfFamily("Duskhollow Serif");
  WriteFile(dir / "font.ttf", font);
  WriteFile(dir / "up.png", brandsmithtest::kPng);
  Options reskin;
  reskin.launcher = QString::fromStdString(launcher);
  reskin.font = QString::fromStdString(dir / "font.ttf");
  reskin.formPictures[QStringLiteral("CloseBtn.UpPict")] = QString::fromStdString(dir / "up.png");
  brandsmith::Brand(reskin);

  EXPECT_EQ(DecodeAsLauncher(launcher).ServerAddress,
            QStringLiteral("https://updates.example.org/duskhollow/"));
  const auto bundle = platform::ResourceBundle::FromFile(QString::fromStdString(launcher));
  const auto* fontEntry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Name(QStringLiteral("cambria")));
  ASSERT_TRUE(fontEntry);
  EXPECT_EQ(bundle->Load(*fontEntry), font);
  // Every language's font entry names the family the font registers, and the same resource.
  EXPECT_EQ(bundle->LoadString(0), QStringLiteral("Cambria|Duskhollow Serif"));
  EXPECT_EQ(bundle->LoadString(100), QStringLiteral("Cambria|Duskhollow Serif"));
  EXPECT_EQ(bundle->LoadString(1), QStringLiteral("Loading..."));
  const auto* picture = bundle->Find(
      platform::RT_RCDATA, platform::ResourceId::Name(QStringLiteral("FORM:CloseBtn.UpPict")));
  ASSERT_TRUE(picture);
  EXPECT_EQ(bundle->Load(*picture), brandsmithtest::kPng);
}

TEST_F(BrandingRoundTrip, TextTooLongForItsCountIsRefusedBeforeWriting) {
  const std::string before = ReadFile(launcher);
  Options options = BaseOptions();
  options.reservedText = QString(65536, u'r');
  try {
    brandsmith::Brand(options);
    ADD_FAILURE() << "branded";
  } catch (const brandsmith::Refusal& refusal) {
    EXPECT_EQ(refusal.Code(), brandsmith::kExitBadArguments);
    EXPECT_TRUE(refusal.Message().contains(QStringLiteral("reserved text is too long")));
  }
  EXPECT_EQ(ReadFile(launcher), before);
}

}  // namespace
