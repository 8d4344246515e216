// The background picture's premultiplication, rounded as the system's MulDiv rounds.
#include <gtest/gtest.h>

#include "window/Premultiply.h"

namespace {

struct MulDivCase {
  int number, numerator, denominator, expected;
};

// 1*128/255 is 0.502 and gives 1, while 1*127/255 is 0.498 and gives 0. Halves move away from zero
// on both sides: 3/2 gives 2 and -3/2 gives -2. A zero denominator returns -1.
TEST(Premultiply, MulDivRoundsToNearestWithHalvesAwayFromZero) {
  const MulDivCase cases[] = {
      {255, 255, 255, 255}, {0, 200, 255, 0},    {1, 128, 255, 1}, {1, 127, 255, 0},
      {3, 1, 2, 2},         {-3, 1, 2, -2},      {3, -1, 2, -2},   {5, 1, 2, 3},
      {200, 128, 255, 100}, {100, 128, 255, 50}, {7, 7, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window::MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}

// With alpha 128, the colours 50, 100 and 200 become 25.1, 50.2 and 100.4, rounded to 25, 50 and
// 100. Alpha itself is never scaled, so the last pixel keeps 1 though its colours fall to 0.
TEST(Premultiply, EveryColourByteIsScaledByItsAlpha) {
  QImage picture(4, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(50, 100, 200, 128));  // R G B a
  picture.setPixel(1, 0, qRgba(255, 255, 255, 0));   // colour under alpha 0 goes
  picture.setPixel(2, 0, qRgba(9, 99, 199, 255));    // opaque stays
  picture.setPixel(3, 0, qRgba(1, 2, 3, 1));
  const QImage result = window::PremultiplyPicture(picture);
  ASSERT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
  // Read from the raw line, because pixel() would convert the premultiplied colours back.
  const QRgb* row = reinterpret_cast<const QRgb*>(result.constScanLine(0));
  EXPECT_EQ(row[0], qRgba(25, 50, 100, 128));
  EXPECT_EQ(row[1], qRgba(0, 0, 0, 0));
  EXPECT_EQ(row[2], qRgba(9, 99, 199, 255));
  EXPECT_EQ(row[3], qRgba(0, 0, 0, 1));
}

}  // namespace
