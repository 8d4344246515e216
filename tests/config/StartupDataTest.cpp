// Start-up: the settings resource into AppSettings, and the stamp file "data.dat" beside the game.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "Printers.h"
#include "SettingsResource.h"
#include "TempDir.h"

#include "config/Settings.h"
#include "engine/Stamp.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

using config::AppSettings;
using configtest::Field;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string LittleEndian(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

double FromLittleEndian(const std::string& eight) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(eight[i]);
  return std::bit_cast<double>(bits);
}

class StartupData : public ::testing::Test {
 protected:
  void SetUp() override { AppSettings = config::Settings(); }
  void TearDown() override {
    configtest::InstallNoResources();
    AppSettings = config::Settings();
  }

  void InstallSettings(std::u16string_view gamePath) {
    configtest::InstallSettingsResource(configtest::Scrambled(
        Field(u"") + Field(u"https://updates.example.org/") + Field(u"Duskhollow") + Field(u"1") +
        Field(u"0") + Field(gamePath) + Field(u"https://news.example/")));
  }

  std::string Folder() const { return std::string(dir.Path().string()) + '/'; }
  // The settings and the stored stamp, as a front end reads them at start-up.
  bool Load() {
    const bool loaded = config::LoadStartupData();
    engine::ReadStamp(engine::StampFilePath(Folder(), AppSettings.GamePath),
                      AppSettings.UpdateStamp);
    return loaded;
  }

  TempDir dir;
  platform::MessageBoxRecorder boxes;
};

TEST_F(StartupData, FillsAppSettingsAndLeavesTheStampZeroWithoutDataDat) {
  InstallSettings(u"bin\\game.exe");
  EXPECT_TRUE(Load());
  EXPECT_EQ(AppSettings.ServerAddress, std::string("https://updates.example.org/"));
  EXPECT_EQ(AppSettings.ShortcutName, std::string("Duskhollow"));
  EXPECT_TRUE(AppSettings.SkipShortcut);
  EXPECT_FALSE(AppSettings.ReservedFlag);
  EXPECT_EQ(AppSettings.GamePath, std::string("bin\\game.exe"));
  EXPECT_EQ(AppSettings.NewsAddress, std::string("https://news.example/"));
  EXPECT_EQ(AppSettings.UpdateStamp, 0.0);
  EXPECT_TRUE(boxes.Records().empty());
}

TEST_F(StartupData, StampFileContentsBecomeTheStamp) {
  const std::string stamp = LittleEndian(45123.75);
  const struct {
    const char* name;
    std::string bytes;
    double expected;
  } cases[] = {
      {"empty", "", 0.0},
      {"eight zero bytes", std::string(8, '\0'), 0.0},
      {"eight bytes", stamp, 45123.75},
      {"four bytes are the low-order ones", stamp.substr(0, 4),
       FromLittleEndian(stamp.substr(0, 4) + std::string(4, '\0'))},
      {"bytes after the eighth are ignored", stamp + "trailing", 45123.75},
  };
  InstallSettings(u"game.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "data.dat", c.bytes);
    AppSettings = config::Settings();
    ASSERT_TRUE(Load());
    EXPECT_EQ(std::bit_cast<uint64_t>(AppSettings.UpdateStamp),
              std::bit_cast<uint64_t>(c.expected));
  }
}

TEST_F(StartupData, StampFileLiesInTheGameProgramsFolder) {
  WriteFile(dir / "data.dat", LittleEndian(1.0));
  WriteFile(dir / "bin/sub/data.dat", LittleEndian(2.0));

  InstallSettings(u"game.exe");
  Load();
  EXPECT_EQ(AppSettings.UpdateStamp, 1.0);

  InstallSettings(u"bin\\sub\\game.exe");
  Load();
  EXPECT_EQ(AppSettings.UpdateStamp, 2.0);

  InstallSettings(u"other\\game.exe");
  Load();
  EXPECT_EQ(AppSettings.UpdateStamp, 0.0);
}

TEST_F(StartupData, MissingSettingsLeaveAppSettingsEmpty) {
  WriteFile(dir / "data.dat", LittleEndian(7.0));
  configtest::InstallNoResources();
  EXPECT_THROW(Load(), platform::Exception);
  EXPECT_TRUE(AppSettings.ServerAddress.empty());
  EXPECT_TRUE(AppSettings.GamePath.empty());
  EXPECT_EQ(AppSettings.UpdateStamp, 0.0);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, std::string("No settings. Please use Brandsmith.exe"));
}

}  // namespace
