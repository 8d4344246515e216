// The background picture's premultiplication, rounded as the system's MulDiv rounds.
#include <gtest/gtest.h>

#include "form/Premultiply.h"

namespace {

struct MulDivCase {
  int number, numerator, denominator, expected;
};

TEST(Premultiply, MulDivRoundsToNearestWithHalvesAwayFromZero) {
  // 1*128/255 is 0.502 and gives 1, while 1*127/255 is 0.498 and gives 0. The halves 1.5 and -1.5
  // go to 2 and -2, and a zero denominator returns -1 instead of dividing.
  const MulDivCase cases[] = {
      {255, 255, 255, 255}, {0, 200, 255, 0},    {1, 128, 255, 1}, {1, 127, 255, 0},
      {3, 1, 2, 2},         {-3, 1, 2, -2},      {3, -1, 2, -2},   {5, 1, 2, 3},
      {200, 128, 255, 100}, {100, 128, 255, 50}, {7, 7, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(form::MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST(Premultiply, EveryColourByteIsScaledByItsAlpha) {
  platform::Pixels picture(4, 1, 0, true);
  // 50*128/255 is 25.1, 100 gives 50.2 and 200 gives 100.4, each rounded to the nearest whole
  // number.
  picture.At(0, 0) = 0x803264C8u;  // a 128, R 50, G 100, B 200
  picture.At(1, 0) = 0x00FFFFFFu;  // colour under alpha 0 goes
  picture.At(2, 0) = 0xFF0963C7u;  // opaque stays
  // At alpha 1 the colours 1, 2 and 3 all round to 0; the alpha byte itself is kept.
  picture.At(3, 0) = 0x01010203u;
  const platform::Pixels result = form::PremultiplyPicture(picture);
  ASSERT_TRUE(result.Premultiplied);
  ASSERT_EQ(result.Width, 4);
  EXPECT_EQ(result.At(0, 0), 0x80193264u);  // 25, 50, 100
  EXPECT_EQ(result.At(1, 0), 0x00000000u);
  EXPECT_EQ(result.At(2, 0), 0xFF0963C7u);
  EXPECT_EQ(result.At(3, 0), 0x01000000u);
}

}  // namespace
