// The setup program's parts that need no makensis: its icon.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "brandsmith/SetupProgram.h"
#include "platform/Pixels.h"

namespace {

uint32_t LittleEndianAt(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A wide picture: its middle square green, red beside it; `alpha` for every pixel.
platform::Pixels WidePicture(uint32_t alpha) {
  platform::Pixels picture(300, 120, 0, true);
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      const bool middle = x >= 90 && x < 210;
      picture.At(x, y) = alpha << 24 | (middle ? 0x00C800u : 0xFF0000u);
    }
  }
  return picture;
}

}  // namespace

TEST(SetupIcon, IsTheMiddleSquareAsAWindowsIconOfThirtyTwoBitColour) {
  const int size = brandsmith::kSetupIconSize;
  for (const uint32_t alpha : {0xFFu, 0x80u}) {
    SCOPED_TRACE(alpha);
    const std::string ico = brandsmith::IconFile(WidePicture(alpha));
    const size_t pixels = static_cast<size_t>(size) * size * 4,
                 mask = size * ((size + 31) / 32 * 4);
    ASSERT_EQ(ico.size(), 6 + 16 + 40 + pixels + mask);
    EXPECT_EQ(LittleEndianAt(ico, 2, 2), 1u) << "an icon";
    EXPECT_EQ(LittleEndianAt(ico, 4, 2), 1u) << "one picture";
    EXPECT_EQ(LittleEndianAt(ico, 6, 1), static_cast<uint32_t>(size));
    EXPECT_EQ(LittleEndianAt(ico, 7, 1), static_cast<uint32_t>(size));
    EXPECT_EQ(LittleEndianAt(ico, 12, 2), 32u);
    EXPECT_EQ(LittleEndianAt(ico, 14, 4), 40 + pixels + mask);
    EXPECT_EQ(LittleEndianAt(ico, 18, 4), 22u);
    EXPECT_EQ(LittleEndianAt(ico, 22 + 8, 4), static_cast<uint32_t>(2 * size)) << "colour and mask";
    for (size_t at = 22 + 40; at < 22 + 40 + pixels; at += 4) {
      ASSERT_EQ(LittleEndianAt(ico, at, 4), alpha << 24 | 0x00C800u) << "pixel " << (at - 62) / 4;
    }
  }
}

// The script's literal texts stay literal: NSIS's "$" and quotes escaped, and a value holding
// another placeholder's text not taken for it.
TEST(SetupScript, ValuesAreTakenLiterally) {
  const std::string script =
      brandsmith::SetupScript({"Dusk @OUT@ $INSTDIR \"Hollow\"", "launcher.exe",
                               "/games/launcher.exe", "/tmp/setup.ico", "/tmp/setup.exe"});
  EXPECT_NE(script.find("Name \"Dusk @OUT@ $$INSTDIR $\\\"Hollow$\\\"\"\n"), std::string::npos)
      << script;
  EXPECT_NE(script.find("OutFile \"/tmp/setup.exe\"\n"), std::string::npos);
  EXPECT_EQ(script.find("@NAME@"), std::string::npos);
}
