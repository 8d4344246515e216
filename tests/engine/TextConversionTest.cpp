// UTF-8 / UTF-16 conversions at their 4,095-unit limit.
#include <gtest/gtest.h>

#include "PeakMemory.h"
#include "Printers.h"
#include "platform/Text.h"

#include "engine/File.h"
#include "platform/MessageBox.h"

using platform::MessageBoxRecorder;
using platform::MessageIcon;

// Sends text around and far beyond the 4,095-unit limit through both conversions and checks what
// comes back and what the user is told. Input that is too long is cut and reported in a warning
// box, not refused, so the result and the recorded boxes are checked together. The recorder has to
// exist before the conversions run. Further cases cover memory use, percent signs in the input and
// cuts that would fall inside a character.
TEST(TextConversion, FitsUpToTheLimitAndCutsBeyondItWithAWarning) {
  struct Case {
    size_t length;
    bool warns;
  } cases[] = {{0, false}, {4095, false}, {4096, true}, {5000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string input(c.length, 'x');
    MessageBoxRecorder boxes;
    const std::string wide = engine::Utf8ToWide(input);
    const std::string narrow = engine::WideToUtf8(std::string(c.length, 'y'));
    // The wide result is also held in a std::string, so its UTF-16 units are counted by
    // Utf16Length and not by size().
    EXPECT_EQ(platform::Utf16Length(wide), std::min<size_t>(c.length, 4095));
    EXPECT_EQ(narrow.size(), std::min<size_t>(c.length, 4095));
    const auto records = boxes.Records();
    if (!c.warns) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // One box per conversion, in call order: the first counts bytes, the second characters.
    ASSERT_EQ(records.size(), 2u);
    // The start of the input and its length, not all of it.
    const std::string start(engine::kTooLongShownUnits, 'x');
    EXPECT_EQ(records[0].text, platform::Format("Too long: \"%1...\" (%2 bytes)", start, c.length));
    EXPECT_EQ(records[1].text,
              platform::Format("Too long: \"%1...\" (%2 characters)",
                               std::string(engine::kTooLongShownUnits, 'y'), c.length));
    EXPECT_EQ(records[0].caption, std::string("Warning"));
    EXPECT_EQ(records[0].icon, MessageIcon::Warning);
  }
}

TEST(TextConversion, InputOf100MBIsCutWithoutBeingCopiedAndWarnedAboutBriefly) {
  const std::string bytes(100'000'000, 'x');
  const std::string text(100'000'000, 'y');
  MessageBoxRecorder boxes;
  std::string wide;
  std::string narrow;
  // The inputs are allocated before the measurement starts, so their 200 MB do not count as
  // growth.
  const uint64_t growth = testsupport::PeakGrowth([&] {
    wide = engine::Utf8ToWide(bytes);
    narrow = engine::WideToUtf8(text);
  });
  EXPECT_EQ(wide, std::string(4095, 'x'));
  EXPECT_EQ(narrow, std::string(4095, 'y'));
  const auto records = boxes.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_LT(record.text.size(), 200);
  // A whole copy of either input would take 100 MB or more.
  EXPECT_LT(growth, 16u << 20);
}

TEST(TextConversion, PercentSignsInAnOverLongInputAreShownAsTheyAre) {
  MessageBoxRecorder boxes;
  // The input is 6 + 5,000 = 5,006 bytes. Its own %1, %2 and %3 must not be filled in when the
  // message is formatted.
  engine::Utf8ToWide("%1%2%3" + std::string(5000, 'x'));
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_TRUE(boxes.Records()[0].text.starts_with(std::string("Too long: \"%1%2%3xxx")));
  EXPECT_TRUE(boxes.Records()[0].text.ends_with(std::string("...\" (5006 bytes)")));
}

TEST(TextConversion, NonAsciiRoundTripsAndCutsOnCharacterBoundaries) {
  // Mixes characters of one to four UTF-8 bytes; the last symbol takes two units in UTF-16.
  const std::string text = "Daten\\Größe ∑ 🎮.dat";
  EXPECT_EQ(engine::WideToUtf8(engine::Utf8ToWide(text)), text);

  MessageBoxRecorder boxes;
  // 2,048 two-byte letters are 4,096 bytes: cut to whole letters within 4,095 bytes.
  const auto letters = [](size_t count) {
    std::string repeated;
    for (size_t i = 0; i < count; ++i) repeated += "\u00E9";
    return repeated;
  };
  const std::string cut = engine::WideToUtf8(letters(2048));
  // A cut at byte 4,095 would keep half of letter 2,048, so it falls back to 2,047 × 2 = 4,094
  // bytes.
  EXPECT_EQ(cut.size(), 4094u);
  EXPECT_EQ(cut, letters(2047));
  EXPECT_EQ(boxes.Records().size(), 1u);
}
