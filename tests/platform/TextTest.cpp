// The text helpers: positional formatting, UTF-8 made valid, UTF-16 counts and conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace {

using platform::Format;

// Checks the text helpers on short strings with exact results. Format fills numbered markers from
// its arguments, ValidUtf8 repairs bytes, and the UTF-16 helpers count, cut and convert text that
// is kept as UTF-8. The comparison and lower-case helpers change ASCII letters alone, so their
// results do not depend on a locale.
TEST(Text, FormatFillsMarkersInOnePassWithStringsAndNumbers) {
  EXPECT_EQ(Format("%1 of %2", "3.0 MB", std::string("7.5 MB")), "3.0 MB of 7.5 MB");
  EXPECT_EQ(Format("%2 then %1", 1, 2), "2 then 1");
  EXPECT_EQ(Format("List index out of bounds (%1)", -1), "List index out of bounds (-1)");
  // This is the largest 64-bit value; passed through a signed type it would come out as -1.
  EXPECT_EQ(Format("%1 bytes", uint64_t{18'446'744'073'709'551'615u}),
            "18446744073709551615 bytes");
  EXPECT_EQ(Format("%1", 0.5), "0.5");
  // A value that holds a marker is shown as it is, not filled in again.
  EXPECT_EQ(Format("\"%1\" (%2)", "%2%1", 9), "\"%2%1\" (9)");
  // Markers without a value, and percent signs that are no marker, stay.
  EXPECT_EQ(Format("%1 %3 100% %", "a"), "a %3 100% %");
  // The digits are read together: taking this as %1 followed by a 0 would give "x0".
  EXPECT_EQ(Format("%10", "x"), "%10");
}

// The count follows the bytes, not the broken sequences: E2 82, the start of a three-byte
// character, gives two replacements, where replacing the cut sequence as a whole would give one.
TEST(Text, InvalidUtf8BecomesOneReplacementCharacterPerBadByte) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid text is kept",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x8E\xAE",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xF0\x9F\x8E\xAE"},
      {"a stray continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"a Latin-1 letter", "caf\xE9", "caf" + kReplacement},
      {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},
      {"cut short at the end", "ok\xE2\x82", "ok" + kReplacement + kReplacement},
      {"a NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ValidUtf8(c.in), c.out);
  }
}

TEST(Text, Utf16CountsAndPrefixesKeepSurrogatePairsWhole) {
  const std::string game = "\xF0\x9F\x8E\xAE";  // U+1F3AE, two UTF-16 units
  const std::string text = "a\xC3\xA9" + game + "z";
  EXPECT_EQ(platform::Utf16Length(text), 5u);
  EXPECT_EQ(platform::Utf16Length(""), 0u);
  EXPECT_EQ(platform::Utf16Prefix(text, 2), "a\xC3\xA9");
  EXPECT_EQ(platform::Utf16Prefix(text, 3), "a\xC3\xA9");  // not half of the pair
  EXPECT_EQ(platform::Utf16Prefix(text, 4), "a\xC3\xA9" + game);
  EXPECT_EQ(platform::Utf16Prefix(text, 99), text);

  const std::u16string units = platform::Utf8ToUtf16(text);
  // U+1F3AE less 0x10000 is 0xF3AE. Its upper ten bits, 0x3C, are added to 0xD800 and its lower
  // ten, 0x3AE, to 0xDC00.
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0xD83C, 0xDFAE, u'z'}));
  EXPECT_EQ(platform::Utf16ToUtf8(units), text);
  // A lone surrogate has no UTF-8 form: it is shown as U+FFFD.
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{u'x', 0xD800}), "x\xEF\xBF\xBD");
}

TEST(Text, IsAsciiOnlyWhenEveryByteIsBelow0x80) {
  EXPECT_TRUE(platform::IsAscii(""));
  // 0x7F is the highest ASCII byte, and the NUL must not end the check before the last of the 9
  // bytes.
  EXPECT_TRUE(platform::IsAscii(std::string("Data\\a\x7F\0b", 9)));
  EXPECT_FALSE(platform::IsAscii("\xC3\xA4"));
  EXPECT_FALSE(platform::IsAscii("abc\x80"));
}

TEST(Text, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(platform::AsciiLower("CAMBRIA Form:Ä"), "cambria form:Ä");
  EXPECT_TRUE(platform::EqualsIgnoringAsciiCase("FORM:CloseBtn.UpPict", "form:closebtn.uppict"));
  // The two letters differ in their second UTF-8 byte, which is not an ASCII letter and so is
  // compared as it is.
  EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("Ä", "ä"));
  EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("abc", "abcd"));

  std::string text = "a\\nb\\n";
  platform::ReplaceAll(text, "\\n", "\n");
  EXPECT_EQ(text, "a\nb\n");
}

}  // namespace
