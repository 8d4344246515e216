// Decoding the scrambled settings resource into Settings.
#include <gtest/gtest.h>

#include <vector>

#include "Printers.h"
#include "SettingsResource.h"
#include "platform/Text.h"

#include "config/ScrambleTable.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

using config::Settings;
using configtest::Field;
using configtest::Scrambled;

namespace {

const platform::MessageRecord kNoSettingsBox{std::string("No settings. Please use Brandsmith.exe"),
                                             std::string("Error"), platform::MessageIcon::Error};

std::string SixFields(std::u16string_view skip = u"0", std::u16string_view reserved = u"0") {
  return Field(u"reserved") + Field(u"https://updates.example.org/game/") + Field(u"Duskhollow") +
         Field(skip) + Field(reserved) + Field(u"bin\\game.exe");
}

class SettingsDecoding : public ::testing::Test {
 protected:
  void TearDown() override { configtest::InstallNoResources(); }

  // Decodes `decoded` (scrambled first) as the program's own settings resource.
  Settings Decode(const std::string& decoded, double stamp = 0) {
    configtest::InstallSettingsResource(Scrambled(decoded));
    return Settings(config::kSettingsResourceId, stamp);
  }

  // Expects the missing-settings failure: the box first, then "No resource!".
  void ExpectMissingSettings() {
    try {
      Settings settings(config::kSettingsResourceId, 0);
      ADD_FAILURE() << "decoded " << settings.ServerAddress;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), std::string("No resource!"));
      EXPECT_EQ(boxes.Records(), std::vector<platform::MessageRecord>{kNoSettingsBox});
    }
  }

  platform::MessageBoxRecorder boxes;
};

TEST_F(SettingsDecoding, ReadsTheSixFieldsInOrder) {
  const Settings s =
      Decode(Field(u"note") + Field(u"http://10.0.0.5:8080/up/") + Field(u"لعبة Duskhollow") +
                 Field(u"0") + Field(u"1") + Field(u"Game\\Sub Folder\\game.exe"),
             42.5);
  EXPECT_EQ(s.ReservedText, std::string("note"));
  EXPECT_EQ(s.ServerAddress, std::string("http://10.0.0.5:8080/up/"));
  EXPECT_EQ(s.ShortcutName, platform::ValidUtf8("لعبة Duskhollow"));
  EXPECT_FALSE(s.SkipShortcut);
  EXPECT_TRUE(s.ReservedFlag);
  EXPECT_EQ(s.GamePath, std::string("Game\\Sub Folder\\game.exe"));
  EXPECT_TRUE(s.NewsAddress.empty());
  EXPECT_EQ(s.UpdateStamp, 42.5);
  EXPECT_TRUE(boxes.Records().empty());
}

TEST_F(SettingsDecoding, OnlyTheExactTextZeroIsFalse) {
  const struct {
    std::u16string_view text;
    bool flag;
  } cases[] = {{u"0", false}, {u"", true}, {u"00", true}, {u" 0", true}, {u"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(std::u16string(c.text)));
    const Settings skip = Decode(SixFields(c.text, u"0"));
    EXPECT_EQ(skip.SkipShortcut, c.flag);
    EXPECT_FALSE(skip.ReservedFlag);
    const Settings reserved = Decode(SixFields(u"0", c.text));
    EXPECT_FALSE(reserved.SkipShortcut);
    EXPECT_EQ(reserved.ReservedFlag, c.flag);
  }
}

TEST_F(SettingsDecoding, ResourceLongerThanTheTableWrapsAroundIt) {
  // 700 code units put the later fields past byte 512, where the table starts again.
  const std::u16string longText(700, 'x');
  const Settings s = Decode(Field(longText) + Field(u"https://a.example/") + Field(u"Name") +
                            Field(u"0") + Field(u"0") + Field(u"game"));
  EXPECT_EQ(s.ReservedText, platform::Utf16ToUtf8(longText));
  EXPECT_EQ(s.ServerAddress, std::string("https://a.example/"));
  EXPECT_EQ(s.GamePath, std::string("game"));
}

TEST_F(SettingsDecoding, FieldsRunningPastTheEndAreMissingSettings) {
  const std::string full = SixFields();
  const struct {
    const char* name;
    std::string decoded;
  } cases[] = {
      {"empty resource", ""},
      {"half a count", std::string(1, '\x05')},
      {"count larger than the resource", std::string("\xFF\xFF", 2) + "abcd"},
      {"text cut inside field 3",
       full.substr(
           0, Field(u"reserved").size() + 10 + Field(u"https://updates.example.org/game/").size())},
      {"field 6 missing", full.substr(0, full.size() - Field(u"bin\\game.exe").size())},
      {"field 6 one byte short", full.substr(0, full.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.Clear();
    configtest::InstallSettingsResource(Scrambled(c.decoded));
    ExpectMissingSettings();
  }
}

TEST_F(SettingsDecoding, BytesAfterTheFieldsAreIgnored) {
  const struct {
    const char* name;
    std::string decoded;
    std::string news;
  } cases[] = {
      {"one stray byte", SixFields() + "\x01", std::string()},
      {"a news count running past the end", SixFields() + std::string("\x20\x00zz", 4),
       std::string()},
      {"bytes after the news field", SixFields() + Field(u"https://news.example/") + "tail",
       std::string("https://news.example/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = Decode(c.decoded);
    EXPECT_EQ(s.ServerAddress, std::string("https://updates.example.org/game/"));
    EXPECT_EQ(s.GamePath, std::string("bin\\game.exe"));
    EXPECT_EQ(s.NewsAddress, c.news);
  }
  EXPECT_TRUE(boxes.Records().empty());
}

TEST_F(SettingsDecoding, NewsAddressIsTheOptionalSeventhField) {
  EXPECT_EQ(Decode(SixFields() + Field(u"https://news.example/today")).NewsAddress,
            std::string("https://news.example/today"));
  EXPECT_TRUE(Decode(SixFields()).NewsAddress.empty());
}

TEST_F(SettingsDecoding, ListPublicKeyIsTheOptionalEighthField) {
  const std::u16string key(64, 'a');
  const std::string keyText = platform::Utf16ToUtf8(key);
  Settings s = Decode(SixFields() + Field(u"https://news.example/") + Field(key));
  EXPECT_EQ(s.NewsAddress, std::string("https://news.example/"));
  EXPECT_EQ(s.ListPublicKey, keyText);
  s = Decode(SixFields() + Field(u"") + Field(key));
  EXPECT_TRUE(s.NewsAddress.empty());
  EXPECT_EQ(s.ListPublicKey, keyText);
  EXPECT_TRUE(Decode(SixFields() + Field(u"https://news.example/")).ListPublicKey.empty());
}

TEST_F(SettingsDecoding, LinkAddressesAreTheOptionalNinthToThirteenthFields) {
  const std::string eight = SixFields() + Field(u"") + Field(u"");
  Settings s = Decode(eight + Field(u"https://forum.example/") + Field(u"https://fb.example/") +
                      Field(u"https://site.example/") + Field(u"https://account.example/") +
                      Field(u"https://discord.example/"));
  EXPECT_EQ(s.ForumAddress, std::string("https://forum.example/"));
  EXPECT_EQ(s.FacebookAddress, std::string("https://fb.example/"));
  EXPECT_EQ(s.WebsiteAddress, std::string("https://site.example/"));
  EXPECT_EQ(s.AccountAddress, std::string("https://account.example/"));
  EXPECT_EQ(s.DiscordAddress, std::string("https://discord.example/"));
  // Absent fields are empty: the buttons open nothing.
  s = Decode(eight + Field(u"") + Field(u"https://fb.example/"));
  EXPECT_EQ(s.FacebookAddress, std::string("https://fb.example/"));
  EXPECT_TRUE(s.WebsiteAddress.empty());
  EXPECT_TRUE(s.DiscordAddress.empty());
  EXPECT_TRUE(boxes.Records().empty());
}

TEST(SettingsEncoding, LinkAddressesRoundTripAndOnlyTheTrailingEmptyOnesAreLeftOut) {
  Settings settings;
  settings.ServerAddress = std::string("https://updates.example.org/");
  settings.GamePath = std::string("game");
  settings.WebsiteAddress = std::string("https://site.example/");
  const std::string stored = config::EncodeSettings(settings);
  EXPECT_EQ(stored, Scrambled(Field(u"") + Field(u"https://updates.example.org/") + Field(u"") +
                              Field(u"0") + Field(u"0") + Field(u"game") + Field(u"") + Field(u"") +
                              Field(u"") + Field(u"") + Field(u"https://site.example/")));
  Settings decoded;
  ASSERT_TRUE(config::DecodeSettings(stored, decoded));
  EXPECT_EQ(decoded.WebsiteAddress, settings.WebsiteAddress);
  EXPECT_TRUE(decoded.ForumAddress.empty());
  EXPECT_TRUE(decoded.DiscordAddress.empty());
}

TEST(SettingsEncoding, KeyWithoutNewsAddressKeepsAnEmptySeventhFieldAndNoKeyWritesNoField) {
  Settings settings;
  settings.ServerAddress = std::string("https://updates.example.org/");
  settings.GamePath = std::string("game");
  const std::string six = Scrambled(Field(u"") + Field(u"https://updates.example.org/") +
                                    Field(u"") + Field(u"0") + Field(u"0") + Field(u"game"));
  EXPECT_EQ(config::EncodeSettings(settings), six);

  settings.ListPublicKey = std::string(64, '0');
  const std::string withKey = config::EncodeSettings(settings);
  EXPECT_EQ(withKey, Scrambled(Field(u"") + Field(u"https://updates.example.org/") + Field(u"") +
                               Field(u"0") + Field(u"0") + Field(u"game") + Field(u"") +
                               Field(std::u16string(64, '0'))));
  Settings decoded;
  ASSERT_TRUE(config::DecodeSettings(withKey, decoded));
  EXPECT_EQ(decoded.ListPublicKey, settings.ListPublicKey);
  EXPECT_TRUE(decoded.NewsAddress.empty());
}

TEST_F(SettingsDecoding, ConnectionsIsTheOptionalFourteenthFieldAndOnlyDigitsSetIt) {
  std::string thirteen = SixFields();
  for (int i = 0; i < 7; ++i) thirteen += Field(u"");
  const struct {
    const char* name;
    std::string decoded;
    int connections;
  } cases[] = {
      {"a launcher branded before the field", thirteen, 0},
      {"six fields only", SixFields(), 0},
      {"one", thirteen + Field(u"1"), 1},
      {"six", thirteen + Field(u"6"), 6},
      // The engine bounds it (engine::ConnectionsFromSetting): a newer tool may allow more.
      {"more than this build allows", thirteen + Field(u"9"), 9},
      {"empty", thirteen + Field(u""), 0},
      {"a count running past the end",
       thirteen + std::string("\x02\x00"
                              "1",
                              3),
       0},
      {"not a number", thirteen + Field(u"many"), 0},
      {"negative", thirteen + Field(u"-1"), 0},
      {"with a sign", thirteen + Field(u"+2"), 0},
      {"with a space", thirteen + Field(u" 3"), 0},
      {"digits then text", thirteen + Field(u"3x"), 0},
      {"past an int", thirteen + Field(u"99999999999"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = Decode(c.decoded);
    EXPECT_EQ(s.Connections, c.connections);
    EXPECT_EQ(s.GamePath, std::string("bin\\game.exe"));
  }
  EXPECT_TRUE(boxes.Records().empty());
}

TEST(SettingsEncoding, ConnectionsRoundTripsAfterEmptyFieldsAndZeroWritesNoField) {
  const std::string six = Field(u"") + Field(u"https://updates.example.org/") + Field(u"") +
                          Field(u"0") + Field(u"0") + Field(u"game");
  std::string thirteen = six;
  for (int i = 0; i < 7; ++i) thirteen += Field(u"");
  const struct {
    int connections;
    std::string decoded;
  } cases[] = {{1, thirteen + Field(u"1")}, {6, thirteen + Field(u"6")}, {0, six}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connections);
    Settings settings;
    settings.ServerAddress = std::string("https://updates.example.org/");
    settings.GamePath = std::string("game");
    settings.Connections = c.connections;
    const std::string stored = config::EncodeSettings(settings);
    EXPECT_EQ(stored, Scrambled(c.decoded));
    Settings decoded;
    ASSERT_TRUE(config::DecodeSettings(stored, decoded));
    EXPECT_EQ(decoded.Connections, c.connections);
    EXPECT_TRUE(decoded.DiscordAddress.empty());
  }
}

TEST_F(SettingsDecoding, NoResourceShowsTheBoxThenRaises) {
  configtest::InstallNoResources();
  ExpectMissingSettings();
}

TEST_F(SettingsDecoding, SettingsUnderAnotherIdOrTypeAreNotFound) {
  platform::ResourceWriter writer;
  writer.Add(platform::RT_STRING, platform::ResourceId::Int(config::kSettingsResourceId),
             Scrambled(SixFields()));
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(64833), Scrambled(SixFields()));
  platform::SetOwnResources(*platform::ResourceBundle::Parse("program" + writer.Build(7)));
  ExpectMissingSettings();
}

TEST(SettingsField, CountZeroIsAnEmptyTextTakingTwoBytes) {
  const std::string bytes = Field(u"") + Field(u"next");
  const char* cursor = bytes.data();
  const auto empty = config::ReadField(cursor, bytes.data() + bytes.size());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(cursor, bytes.data() + 2);
  EXPECT_EQ(config::ReadField(cursor, bytes.data() + bytes.size()), std::string("next"));
  EXPECT_EQ(cursor, bytes.data() + bytes.size());
}

TEST(SettingsField, FieldPastTheEndLeavesTheCursor) {
  const std::string bytes = Field(u"abc");
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const char* cursor = bytes.data();
    EXPECT_FALSE(config::ReadField(cursor, bytes.data() + cut));
    EXPECT_EQ(cursor, bytes.data());
  }
}

TEST(SettingsScramble, ScramblingTwiceGivesTheBytesBackAndTheTableRepeatsEvery512) {
  std::string bytes(1100, '\0');
  config::ScrambleSettingsBytes(bytes);
  for (size_t i : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{513}, size_t{1024}}) {
    EXPECT_EQ(static_cast<uint8_t>(bytes[i]), config::SettingsScrambleTable[i % 512]) << i;
  }
  EXPECT_EQ(bytes[512], bytes[0]);
  std::string text(1100, 'q');
  const std::string original = text;
  config::ScrambleSettingsBytes(text);
  EXPECT_NE(text, original);
  config::ScrambleSettingsBytes(text);
  EXPECT_EQ(text, original);
}

}  // namespace
