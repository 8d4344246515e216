// The progress bar: rendered pixels prove the fill, the peak and the decoration geometry.
#include <gtest/gtest.h>

#include <limits>

#include "SkinImages.h"
#include "skin/ALProgressBar.h"

using skin::TALProgressBar;
using skintest::Argb;
using skintest::Png;
using skintest::Solid;

namespace {

constexpr uint32_t kBackground = Argb(0, 0, 255);
constexpr uint32_t kBar = Argb(255, 0, 0);
constexpr uint32_t kPeak = Argb(0, 255, 0);
constexpr uint32_t kDecoration = Argb(255, 255, 0);

// A bar of the window's size with solid images loaded as the form loader does.
class Bar : public ::testing::Test {
 protected:
  void SetUp() override { Setup(661, 18); }

  void Setup(int width, int height, int peakWidth = 15, int peakHeight = 18) {
    Load(bar, width, height, peakWidth, peakHeight);
  }
  static void Load(TALProgressBar& b, int width, int height, int peakWidth = 15,
                   int peakHeight = 18) {
    b.SetBounds(94, 468, width, height);
    b.Background()->SetPixels(Solid(width, height, kBackground));
    b.Bar()->SetPixels(Solid(width, height, kBar));
    b.Peak()->SetPixels(Solid(peakWidth, peakHeight, kPeak));
  }

  uint32_t At(int x, int y = 9) const { return bar.Surface().At(x, y) | 0xFF000000u; }

  // Columns [from, to) of row y all have `color`.
  ::testing::AssertionResult Columns(int from, int to, uint32_t color, int y = 9) const {
    for (int x = from; x < to; ++x)
      if (At(x, y) != color)
        return ::testing::AssertionFailure()
               << "x " << x << " is " << std::hex << At(x, y) << ", not " << color;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Rows(int from, int to, uint32_t color, int x) const {
    for (int y = from; y < to; ++y)
      if (At(x, y) != color)
        return ::testing::AssertionFailure()
               << "y " << y << " is " << std::hex << At(x, y) << ", not " << color;
    return ::testing::AssertionSuccess();
  }

  TALProgressBar bar;
};

TEST_F(Bar, DefaultsShowTheBackgroundOnly) {
  TALProgressBar fresh;
  EXPECT_EQ(fresh.Width(), 200);
  EXPECT_EQ(fresh.Height(), 20);
  EXPECT_EQ(fresh.Max(), 100);
  bar.Paint();
  EXPECT_TRUE(Columns(0, 661, kBackground));
}

TEST_F(Bar, HalfOfAHundredFillsThreeHundredThirtyPixelsWithThePeakOnTheEdge) {
  bar.SetPeakX(-1);
  bar.SetPosition(50);
  // f = 330; the 15-pixel peak gets the rectangle 330-7-1 .. 330+7-1.
  EXPECT_TRUE(Columns(0, 322, kBar));
  EXPECT_TRUE(Columns(322, 336, kPeak));
  EXPECT_TRUE(Columns(336, 661, kBackground));
}

TEST_F(Bar, SteppingThePositionShowsWhatSettingItOnceShows) {
  bar.SetMax(1'000'000);
  TALProgressBar once;
  Load(once, 661, 18);
  once.SetMax(1'000'000);
  for (const int64_t end : {int64_t{0}, int64_t{1}, int64_t{600'000}, int64_t{1'000'000}}) {
    SCOPED_TRACE(end);
    for (int64_t p = bar.Position(); p < end; p += 997) bar.SetPosition(p);
    bar.SetPosition(end);
    once.SetPosition(end);
    EXPECT_EQ(bar.Surface(), once.Surface());
  }
  // A bar resized since its last paint paints at its new size on the next step, even one that
  // leaves the fill as it was.
  bar.SetPosition(1);
  bar.SetBounds(94, 468, 400, 18);
  bar.SetPosition(2);
  TALProgressBar resized;
  Load(resized, 400, 18);
  resized.SetMax(1'000'000);
  resized.SetPosition(2);
  EXPECT_EQ(bar.Surface(), resized.Surface());
}

TEST_F(Bar, RangeAndPositionBeyondThirtyTwoBitsFillAsTheirRatio) {
  bar.SetPeakX(-1);
  bar.SetMax(6'000'000'000);
  bar.SetPosition(3'000'000'000);
  EXPECT_TRUE(Columns(0, 322, kBar));
  EXPECT_TRUE(Columns(322, 336, kPeak));
  EXPECT_TRUE(Columns(336, 661, kBackground));
}

TEST_F(Bar, AtOrBeyondMaxTheFillIsWholeAndThereIsNoPeak) {
  for (int64_t position : {100, 150}) {
    bar.SetPosition(position);
    EXPECT_TRUE(Columns(0, 661, kBar)) << position;
  }
}

TEST_F(Bar, OneOfAThousandDrawsNoBarButThePeakAtTheLeftEdge) {
  bar.SetMax(1000);
  bar.SetPosition(1);
  // f = 0: the peak's rectangle is -7 .. 7.
  EXPECT_TRUE(Columns(0, 7, kPeak));
  EXPECT_TRUE(Columns(7, 661, kBackground));
}

TEST_F(Bar, NoFillWhenPositionOrMaxIsNotAboveMin) {
  struct Case {
    int64_t min, max, position;
  };
  for (const Case c : {Case{0, 100, 0}, Case{0, 100, -5}, Case{10, 10, 50}, Case{10, 5, 50}}) {
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    EXPECT_TRUE(Columns(0, 661, kBackground)) << c.min << " " << c.max << " " << c.position;
  }
}

TEST_F(Bar, RightToLeftFillsFromTheRightEdge) {
  bar.Peak()->SetPixels(platform::Pixels());
  bar.SetProgressDirection(skin::pdRightToLeft);
  bar.SetMax(661);
  bar.SetPosition(100);
  EXPECT_TRUE(Columns(0, 561, kBackground));
  EXPECT_TRUE(Columns(561, 661, kBar));
}

TEST_F(Bar, VerticalDirectionsUseTheHeight) {
  Setup(20, 100, 20, 5);
  struct Case {
    int direction;
    int barFrom, barTo;    // rows of bar before the peak
    int peakFrom, peakTo;  // rows of the peak (5 high: a 4-row rectangle)
  };
  // f = 25 of 100 rows.
  for (const Case c : {Case{skin::pdTopToBottom, 0, 23, 23, 27},
                       Case{skin::pdBottomToTop, 77, 100, 73, 77}, Case{7, 77, 100, 73, 77}}) {
    bar.SetPosition(0);
    bar.SetProgressDirection(static_cast<skin::TProgressDirection>(c.direction));
    bar.SetPosition(25);
    EXPECT_TRUE(Rows(c.barFrom, c.barTo, kBar, 10)) << c.direction;
    EXPECT_TRUE(Rows(c.peakFrom, c.peakTo, kPeak, 10)) << c.direction;
    const int otherFrom = c.barFrom == 0 ? c.peakTo : 0;
    const int otherTo = c.barFrom == 0 ? 100 : c.peakFrom;
    EXPECT_TRUE(Rows(otherFrom, otherTo, kBackground, 10)) << c.direction;
  }
}

TEST_F(Bar, AnOddPeakWidthGetsARectangleOnePixelNarrower) {
  Setup(661, 18, 7, 18);
  // A peak whose left half is another colour shows that the whole image is scaled into 6 pixels.
  platform::Pixels peak = Solid(7, 18, kPeak);
  for (int y = 0; y < 18; ++y) peak.At(0, y) = kDecoration;
  bar.Peak()->SetPixels(peak);
  bar.SetPeakX(2);
  bar.SetPosition(50);
  // f = 330: rectangle 330 - 3 + 2 .. 330 + 3 + 2.
  EXPECT_TRUE(Columns(0, 329, kBar));
  EXPECT_EQ(At(329), kDecoration);
  EXPECT_TRUE(Columns(330, 335, kPeak));
  EXPECT_TRUE(Columns(335, 661, kBackground));
}

TEST_F(Bar, DecorationIsDrawnWithoutFillAndBlended) {
  platform::Pixels decoration = Solid(10, 4, kDecoration);
  decoration.At(0, 0) = Argb(0, 0, 0, 0);
  bar.SetDecorX(5);
  bar.SetDecorY(2);
  const platform::TPngImage image = Png(decoration);
  bar.SetDecoration(&image);
  EXPECT_EQ(At(5, 2), kBackground);
  EXPECT_TRUE(Columns(6, 15, kDecoration, 2));
  EXPECT_TRUE(Columns(5, 15, kDecoration, 5));
  EXPECT_EQ(At(15, 5), kBackground);
  EXPECT_EQ(At(5, 6), kBackground);
}

TEST_F(Bar, SettersDropTransparencyAndTheBackgroundResizes) {
  const platform::TPngImage background = Png(Solid(40, 10, Argb(10, 20, 30, 0)));
  const platform::TPngImage barImage = Png(Solid(40, 10, Argb(200, 100, 50, 0)));
  bar.SetBackground(&background);
  EXPECT_EQ(bar.Width(), 40);
  EXPECT_EQ(bar.Height(), 10);
  bar.SetBar(&barImage);
  bar.Peak()->SetPixels(platform::Pixels());
  bar.SetPosition(50);
  EXPECT_TRUE(Columns(0, 20, Argb(200, 100, 50), 5));
  EXPECT_TRUE(Columns(20, 40, Argb(10, 20, 30), 5));
}

TEST_F(Bar, DirectlyLoadedImagesKeepTransparencyAndSize) {
  bar.Background()->SetPixels(Solid(661, 18, Argb(10, 20, 30, 0)));
  bar.Bar()->SetPixels(Solid(661, 18, Argb(200, 100, 50, 0)));
  bar.Peak()->SetPixels(platform::Pixels());
  bar.SetPosition(50);
  EXPECT_EQ(bar.Width(), 661);
  // The bar is copied as raw colour values; the transparent background leaves the buffer black.
  EXPECT_TRUE(Columns(0, 330, Argb(200, 100, 50)));
  EXPECT_TRUE(Columns(330, 661, Argb(0, 0, 0)));
}

TEST_F(Bar, ARangeThatOverflowsSixtyFourBitsDoesNotTrap) {
  // (0 - min) * 661 wraps to the minimum and max - min wraps to -1: the quotient must not trap.
  bar.SetMin(std::numeric_limits<int64_t>::min());
  bar.SetMax(std::numeric_limits<int64_t>::max());
  bar.SetPosition(0);
  EXPECT_TRUE(Columns(0, 7, kPeak));
  EXPECT_TRUE(Columns(7, 661, kBackground));
}

}  // namespace
