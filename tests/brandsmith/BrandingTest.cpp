// Brandsmith's writing code against the launcher's own decoder.
#include <gtest/gtest.h>

#include "FakeLauncher.h"
#include "Printers.h"
#include "SignedProgram.h"
#include "TempDir.h"
#include "platform/Text.h"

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

// Each test starts with a fresh fake launcher in its own folder, brands it, then reads the file
// back through DecodeAsLauncher. Brand rewrites the launcher itself unless the options name
// another output.
class BrandingRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(launcher, brandsmithtest::FakeLauncher()); }
  // DecodeAsLauncher installs a bundle for the whole process; an empty one replaces it here so
  // that no test sees the resources of the one before.
  void TearDown() override { platform::SetOwnResources(platform::ResourceBundle()); }

  // Holds just what a first branding needs: a server, a game path and a shortcut name. The
  // non-ASCII name checks that UTF-8 survives the trip, and the mixed slashes check that the path
  // is normalised.
  Options BaseOptions() const {
    Options options;
    options.launcher = std::string(launcher);
    options.server = std::string("https://updates.example.org/duskhollow/");
    options.shortcut = platform::ValidUtf8("Duskhollow — لعبة");
    options.game = std::string("Game/bin\\duskhollow");
    return options;
  }

  // What the launcher at `path` decodes when it starts.
  config::Settings DecodeAsLauncher(const std::string& path, double stamp = 0) {
    auto bundle = platform::ResourceBundle::FromFile(std::string(path));
    EXPECT_TRUE(bundle);
    // The bundle has to be installed before Settings is constructed, because Settings is given
    // only a resource id and a stamp, not the file.
    platform::SetOwnResources(std::move(*bundle));
    return config::Settings(config::kSettingsResourceId, stamp);
  }

  // Declared before launcher, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  TempDir dir;
  const std::string launcher = dir / "launcher";
  platform::MessageBoxRecorder boxes;
};

TEST_F(BrandingRoundTrip, LauncherDecodesWhatBrandsmithWrote) {
  Options options = BaseOptions();
  options.reservedText = std::string("build 7");
  options.reservedFlag = true;
  options.news = std::string("https://news.example.org/launcher");
  options.facebook = std::string("https://facebook.example.org/duskhollow");
  options.discord = std::string("https://discord.example.org/invite/dusk");
  brandsmith::Brand(options);

  // The stamp is no branding option. It is handed to the decoder and must come back as
  // UpdateStamp.
  const config::Settings s = DecodeAsLauncher(launcher, 12.5);
  EXPECT_EQ(s.ReservedText, std::string("build 7"));
  EXPECT_EQ(s.ServerAddress, std::string("https://updates.example.org/duskhollow/"));
  EXPECT_EQ(s.ShortcutName, platform::ValidUtf8("Duskhollow — لعبة"));
  EXPECT_FALSE(s.SkipShortcut);
  EXPECT_TRUE(s.ReservedFlag);
  // The forward slash of "Game/bin\duskhollow" has become a backslash, while the one already there
  // is unchanged.
  EXPECT_EQ(s.GamePath, std::string("Game\\bin\\duskhollow"));
  EXPECT_EQ(s.NewsAddress, std::string("https://news.example.org/launcher"));
  EXPECT_EQ(s.FacebookAddress, std::string("https://facebook.example.org/duskhollow"));
  EXPECT_EQ(s.DiscordAddress, std::string("https://discord.example.org/invite/dusk"));
  // These three links were never set in the options, so they must decode as empty.
  EXPECT_TRUE(s.ForumAddress.empty());
  EXPECT_TRUE(s.WebsiteAddress.empty());
  EXPECT_TRUE(s.AccountAddress.empty());
  EXPECT_EQ(s.UpdateStamp, 12.5);
  EXPECT_TRUE(boxes.Records().empty());

  // The program image and the other resources pass through untouched.
  const auto bundle = platform::ResourceBundle::FromFile(std::string(launcher));
  EXPECT_EQ(bundle->ProgramImage(), brandsmithtest::kProgramImage);
  EXPECT_EQ(bundle->LoadString(1), std::string("Loading..."));
  // No font was given, so the font entry keeps the family that the fake launcher came with.
  EXPECT_EQ(bundle->LoadString(0), std::string("Cambria|Caladea"));
}

// Brands the same file three times, so each step starts from the settings that the step before
// left in it.
TEST_F(BrandingRoundTrip, RebrandingReplacesTheGivenSettingsAndKeepsTheOthers) {
  Options first = BaseOptions();
  first.news = std::string("https://news.example.org/");
  first.website = std::string("https://duskhollow.example.org/");
  first.reservedText = std::string("build 7");
  brandsmith::Brand(first);

  // Starts from blank options rather than BaseOptions: what is left unset here must be taken from
  // the launcher, including the game path that a first branding requires.
  Options second;
  second.launcher = std::string(launcher);
  second.server = std::string("http://mirror.example.net/");
  second.noShortcut = true;
  brandsmith::Brand(second);

  config::Settings s = DecodeAsLauncher(launcher);
  EXPECT_EQ(s.ServerAddress, std::string("http://mirror.example.net/"));
  EXPECT_TRUE(s.SkipShortcut);
  // Turning the shortcut off sets a flag beside the name and does not erase the name.
  EXPECT_EQ(s.ShortcutName, platform::ValidUtf8("Duskhollow — لعبة"));
  EXPECT_EQ(s.GamePath, std::string("Game\\bin\\duskhollow"));
  EXPECT_EQ(s.ReservedText, std::string("build 7"));
  EXPECT_EQ(s.NewsAddress, std::string("https://news.example.org/"));
  EXPECT_EQ(s.WebsiteAddress, std::string("https://duskhollow.example.org/"));

  // An empty value clears an optional setting; a shortcut name turns the shortcut back on.
  Options third;
  third.launcher = std::string(launcher);
  // A value that is set but empty differs from one left unset: the second branding left the news
  // address unset and it was kept, while this one removes it.
  third.news = std::string();
  third.shortcut = std::string("Dusk");
  brandsmith::Brand(third);
  s = DecodeAsLauncher(launcher);
  EXPECT_TRUE(s.NewsAddress.empty());
  EXPECT_FALSE(s.SkipShortcut);
  EXPECT_EQ(s.ShortcutName, std::string("Dusk"));
  EXPECT_EQ(s.WebsiteAddress, std::string("https://duskhollow.example.org/"));

  const auto bundle = platform::ResourceBundle::FromFile(std::string(launcher));
  int settingsResources = 0;
  for (const auto& e : bundle->Entries()) {
    // Adds 1 for each entry that matches and 0 otherwise. The named check comes before the id
    // comparison because only numbered entries count. A total of 1 after three brandings shows
    // that the settings were replaced, not appended.
    settingsResources +=
        e.type == platform::RT_RCDATA && !e.key.named && e.key.id == config::kSettingsResourceId;
  }
  EXPECT_EQ(settingsResources, 1);
}

TEST_F(BrandingRoundTrip, FirstBrandingWithoutTheNeededSettingsIsRefused) {
  // The bytes are kept for the last check: a refused branding must leave the file exactly as it
  // was.
  const std::string before = ReadFile(launcher);
  Options options;
  options.launcher = std::string(launcher);
  options.website = std::string("https://duskhollow.example.org/");
  try {
    brandsmith::Brand(options);
    // Reached only when Brand does not throw. ADD_FAILURE records the failure without throwing, so
    // the catch below handles nothing but a real refusal.
    ADD_FAILURE() << "branded";
  } catch (const brandsmith::Refusal& refusal) {
    EXPECT_EQ(refusal.Code(), brandsmith::kExitBadArguments);
    EXPECT_EQ(refusal.Message(),
              std::string("the launcher carries no settings yet, so they need --server URL and "
                          "--game PATH and --shortcut NAME (or --no-shortcut)"));
  }
  EXPECT_EQ(ReadFile(launcher), before);
}

// The second call names no server, game or shortcut, and is accepted because the first call
// already stored them.
TEST_F(BrandingRoundTrip, ReskinningAloneKeepsTheSettings) {
  brandsmith::Brand(BaseOptions());
  const std::string font = brandsmithtest::FontOfFamily("Duskhollow Serif");
  WriteFile(dir / "font.ttf", font);
  WriteFile(dir / "up.png", brandsmithtest::kPng);
  Options reskin;
  reskin.launcher = std::string(launcher);
  reskin.font = std::string(dir / "font.ttf");
  // The key is the bare control and property name; the picture is looked up below with "FORM:" in
  // front of it.
  reskin.formPictures[std::string("CloseBtn.UpPict")] = std::string(dir / "up.png");
  brandsmith::Brand(reskin);

  EXPECT_EQ(DecodeAsLauncher(launcher).ServerAddress,
            std::string("https://updates.example.org/duskhollow/"));
  const auto bundle = platform::ResourceBundle::FromFile(std::string(launcher));
  const auto* fontEntry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Name(std::string("cambria")));
  ASSERT_TRUE(fontEntry);
  EXPECT_EQ(bundle->Load(*fontEntry), font);
  // Every language's font entry names the family the font registers, and the same resource.
  EXPECT_EQ(bundle->LoadString(0), std::string("Cambria|Duskhollow Serif"));
  EXPECT_EQ(bundle->LoadString(100), std::string("Cambria|Duskhollow Serif"));
  // String 1 is not a font entry, so a new font must leave it alone.
  EXPECT_EQ(bundle->LoadString(1), std::string("Loading..."));
  const auto* picture = bundle->Find(
      platform::RT_RCDATA, platform::ResourceId::Name(std::string("FORM:CloseBtn.UpPict")));
  ASSERT_TRUE(picture);
  EXPECT_EQ(bundle->Load(*picture), brandsmithtest::kPng);
}

TEST_F(BrandingRoundTrip, TextTooLongForItsCountIsRefusedBeforeWriting) {
  const std::string before = ReadFile(launcher);
  // Everything a first branding needs is present, leaving the text length as the only ground for
  // refusal.
  Options options = BaseOptions();
  // One character more than 65535, the largest value an unsigned 16-bit count can hold.
  options.reservedText = std::string(65536, 'r');
  try {
    brandsmith::Brand(options);
    ADD_FAILURE() << "branded";
  } catch (const brandsmith::Refusal& refusal) {
    EXPECT_EQ(refusal.Code(), brandsmith::kExitBadArguments);
    // A missing setting is refused with the same exit code, so the message is what tells the two
    // cases apart.
    EXPECT_TRUE(refusal.Message().find(std::string("reserved text is too long")) !=
                std::string::npos);
  }
  EXPECT_EQ(ReadFile(launcher), before);
}

// An operator signs the Windows launcher after branding it; branding it again must neither lose
// its settings nor keep a signature over bytes that changed.
TEST_F(BrandingRoundTrip, ASignedLauncherIsReadAndRebrandedWithoutItsSignatureAndAWarning) {
  // Kept for the whole test: these bytes are the unsigned program image that the final result is
  // compared with.
  const testsupport::PeHeaders headers;
  WriteFile(launcher,
            brandsmithtest::FakeLauncher(std::string(config::kLauncherMarkerBytes), headers.bytes));
  // Stores the settings that the signed file will carry, and shows that the warning stays empty
  // when there is no signature to drop.
  EXPECT_EQ(brandsmith::Brand(BaseOptions()).warning, "") << "an unsigned launcher";
  WriteFile(launcher, testsupport::SignedLikeSigning(ReadFile(launcher), headers, 4));

  EXPECT_NE(brandsmith::DescribeLauncher(launcher).find(
                "Server address: https://updates.example.org/duskhollow/"),
            std::string::npos);
  Options rebrand;
  rebrand.launcher = std::string(launcher);
  // The result goes to a second file, so the signed launcher is only the input and the warning has
  // to name the new path.
  rebrand.out = std::string(dir / "rebranded");
  rebrand.news = std::string("https://news.example.org/");
  const brandsmith::Branded branded = brandsmith::Brand(rebrand);
  EXPECT_EQ(branded.path, rebrand.out);
  EXPECT_NE(branded.warning.find("was signed"), std::string::npos) << branded.warning;
  EXPECT_NE(branded.warning.find("Sign \"" + rebrand.out + "\" again"), std::string::npos)
      << branded.warning;

  const auto written = platform::ResourceBundle::FromFile(rebrand.out);
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->Signature());
  // Compared with the bytes from before signing, so whatever signing changed in the headers must
  // be undone as well as the signature dropped.
  EXPECT_EQ(written->ProgramImage(), headers.bytes)
      << "the program as built: no security directory entry, no checksum";
  const config::Settings s = DecodeAsLauncher(rebrand.out);
  // The server address was not given again, so it can only come from the signed input; the news
  // address comes from the new options.
  EXPECT_EQ(s.ServerAddress, std::string("https://updates.example.org/duskhollow/"));
  EXPECT_EQ(s.NewsAddress, std::string("https://news.example.org/"));
}

}  // namespace
