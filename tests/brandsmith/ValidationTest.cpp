// What Brandsmith accepts as settings values and resource files.
#include <gtest/gtest.h>

#include "FakeLauncher.h"
#include "Printers.h"
#include "Processes.h"
#include "platform/Text.h"

#include "brandsmith/Validation.h"

using namespace brandsmith;

namespace {

TEST(BrandsmithValidation, GamePathIsStoredRelativeWithBackslashes) {
  const struct {
    const char* in;
    const char* stored;
  } cases[] = {
      {"game.exe", "game.exe"},
      {"bin/game.exe", "bin\\game.exe"},
      {"bin\\sub/game.exe", "bin\\sub\\game.exe"},
      {"./bin//game.exe", "bin\\game.exe"},
      {"Game Folder/run game", "Game Folder\\run game"},
  };
  for (const auto& c : cases) {
    String problem = std::string("untouched");
    EXPECT_EQ(NormalizedGamePath(platform::ValidUtf8(c.in), &problem),
              platform::ValidUtf8(c.stored));
    EXPECT_TRUE(problem.empty()) << c.in;
  }
}

TEST(BrandsmithValidation, GamePathLeavingTheLauncherFolderIsRefused) {
  const struct {
    const char* in;
    const char* why;
  } cases[] = {
      {"", "is empty"},
      {"..", "no \"..\""},
      {"bin/../../game.exe", "no \"..\""},
      {"bin\\..\\game.exe", "no \"..\""},
      {"/usr/bin/game", "not rooted"},
      {"\\game.exe", "not rooted"},
      {"C:\\game.exe", "drive"},
      {"c:game.exe", "drive"},
      {"bin/", "names a folder"},
      {"./.", "names no program"},
      {"bin\tgame", "control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    String problem;
    EXPECT_TRUE(NormalizedGamePath(platform::ValidUtf8(c.in), &problem).empty());
    EXPECT_TRUE(problem.find(platform::ValidUtf8(c.why)) != std::string::npos) << problem;
  }
}

TEST(BrandsmithValidation, ServerAddressMustBeHttpEndingInSlash) {
  const struct {
    const char* address;
    const char* problem;  // empty: accepted
  } cases[] = {
      {"https://updates.example.org/", ""},
      {"http://10.0.0.5:8080/game/files/", ""},
      {"HTTPS://Updates.Example.org/", ""},
      {"https://updates.example.org", "must end with \"/\""},
      {"https://updates.example.org/game", "must end with \"/\""},
      {"ftp://updates.example.org/", "http:// or https://"},
      {"updates.example.org/", "http:// or https://"},
      {"https:///path/", "http:// or https://"},
      {"", "http:// or https://"},
      {"https://exa mple.org/", "http:// or https://"},
      {"https://updates.example.org/?x=/", "query or fragment"},
      {"https://updates.example.org/#/", "query or fragment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const String problem = ServerAddressProblem(platform::ValidUtf8(c.address));
    if (*c.problem == '\0') {
      EXPECT_TRUE(problem.empty()) << problem;
    } else {
      EXPECT_TRUE(problem.find(platform::ValidUtf8(c.problem)) != std::string::npos) << problem;
    }
  }
  EXPECT_TRUE(NewsAddressProblem(std::string("https://news.example/today")).empty());
  EXPECT_FALSE(NewsAddressProblem(std::string("file:///etc/passwd")).empty());
}

TEST(BrandsmithValidation, ShortcutNameIsAFileName) {
  EXPECT_TRUE(ShortcutNameProblem(std::string("Duskhollow Online"), false).empty());
  EXPECT_TRUE(ShortcutNameProblem(std::string(), true).empty());
  EXPECT_TRUE(ShortcutNameProblem(std::string(), false).find(std::string("empty")) !=
              std::string::npos);
  EXPECT_TRUE(ShortcutNameProblem(std::string("a/b"), false).find(std::string("file name")) !=
              std::string::npos);
  EXPECT_TRUE(ShortcutNameProblem(std::string("a\\b"), true).find(std::string("file name")) !=
              std::string::npos);
}

TEST(BrandsmithValidation, TextsMustFitTheSixteenBitCount) {
  EXPECT_TRUE(FieldLengthProblem(std::string("x"), std::string(65535, 'a')).empty());
  EXPECT_TRUE(FieldLengthProblem(std::string("reserved text"), std::string(65536, 'a'))
                  .find(std::string("reserved text is too long")) != std::string::npos);
}

TEST(BrandsmithValidation, FileSignatures) {
  EXPECT_TRUE(HasPngSignature(std::string("\x89PNG\r\n\x1a\n", 8)));
  EXPECT_FALSE(HasPngSignature("\x89PNG\r\n"));
  EXPECT_FALSE(HasPngSignature("GIF89a.."));
  EXPECT_TRUE(HasFontSignature(std::string("\0\1\0\0", 4)));
  EXPECT_TRUE(HasFontSignature("OTTO...."));
  EXPECT_TRUE(HasFontSignature("true...."));
  EXPECT_FALSE(HasFontSignature("wOFF...."));
  EXPECT_FALSE(HasFontSignature(std::string("\0\1\0", 3)));
}

TEST(BrandsmithValidation, FontFamilyIsTheNameTableFamilyWindowsEnglishFirst) {
  using brandsmithtest::FontWithNames;
  const struct {
    const char* name;
    std::string font;
    const char* family;
  } cases[] = {
      {"Windows English before another language",
       FontWithNames({{3, 1, 0x0407, 1, "Deutsch"}, {3, 1, 0x0409, 1, "English"}}), "English"},
      {"any Windows record before Unicode and Macintosh ones",
       FontWithNames({{1, 0, 0, 1, "Mac"}, {0, 3, 0, 1, "Uni"}, {3, 1, 0x0407, 1, "Deutsch"}}),
       "Deutsch"},
      {"Unicode before Macintosh", FontWithNames({{1, 0, 0, 1, "Mac"}, {0, 3, 0, 1, "Uni"}}),
       "Uni"},
      {"Macintosh alone", FontWithNames({{1, 0, 0, 1, "Mac Family"}}), "Mac Family"},
      {"the typographic family is not the registered one",
       FontWithNames({{3, 1, 0x0409, 16, "Typographic"}, {3, 1, 0x0409, 1, "Legacy"}}), "Legacy"},
      {"no family record", FontWithNames({{3, 1, 0x0409, 2, "Regular"}}), ""},
      {"cut inside its naming table", brandsmithtest::FontOfFamily("Cut").substr(0, 40), ""},
      {"no tables", std::string("\0\1\0\0", 4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FontFamilyName(c.font), platform::ValidUtf8(c.family));
  }
  EXPECT_EQ(FontFamilyName(testsupport::Slurp(DUSK_FONT_FILE)), std::string("Caladea"));
}

}  // namespace
