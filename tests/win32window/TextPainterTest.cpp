// Captions drawn into a 32-bit picture: colour, clipping, alignment and reading order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32window/TextPainter.h"

namespace win32window {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr uint32_t kBackground = 0xFF102030u;
constexpr uint32_t kTextColour = 0xF0E0C0u;
const Rect kArea{20, 10, 160, 40};

struct Canvas {
  std::vector<uint32_t> words = std::vector<uint32_t>(kWidth * kHeight, kBackground);
  PictureBuffer Buffer() { return {words.data(), kWidth, kHeight}; }
  uint32_t At(int x, int y) const { return words[y * kWidth + x]; }
};

// The columns that hold a changed pixel: [first, last], or {-1, -1} when none.
std::pair<int, int> InkColumns(const Canvas& canvas) {
  int first = -1, last = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (canvas.At(x, y) != kBackground) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
  return {first, last};
}

TextStyle Style(Alignment align, ReadingOrder reading = ReadingOrder::LeftToRight) {
  return TextStyle{"Tahoma", -24, kTextColour, align, reading};
}

TEST(TextPainterTest, DrawsInTheTextColourOpaqueInsideTheAreaOnly) {
  Canvas canvas;
  PaintText(canvas.Buffer(), kArea, "Total Progress & more", Style(Alignment::Left));
  int textColoured = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t pixel = canvas.At(x, y);
      const bool inside = x >= kArea.Left && x < kArea.Left + kArea.Width && y >= kArea.Top &&
                          y < kArea.Top + kArea.Height;
      if (!inside) {
        ASSERT_EQ(pixel, kBackground) << "(" << x << ", " << y << ")";
      }
      if (pixel != kBackground) {
        ASSERT_EQ(pixel >> 24, 0xFFu) << "(" << x << ", " << y << ")";
      }
      if (pixel == (0xFF000000u | kTextColour)) ++textColoured;
    }
  EXPECT_GT(textColoured, 20);
}

TEST(TextPainterTest, AlignmentAndReadingOrderPlaceTheText) {
  // Right-to-left reading mirrors the alignment, as a right-to-left label does.
  const struct {
    Alignment align;
    ReadingOrder reading;
    bool nearLeft;
    bool nearRight;
  } cases[] = {
      {Alignment::Left, ReadingOrder::LeftToRight, true, false},
      {Alignment::Right, ReadingOrder::LeftToRight, false, true},
      {Alignment::Centre, ReadingOrder::LeftToRight, false, false},
      {Alignment::Left, ReadingOrder::RightToLeft, false, true},
      {Alignment::Right, ReadingOrder::RightToLeft, true, false},
  };
  constexpr int kNear = 6;  // pixels from the edge that the side bearing may leave
  for (const auto& c : cases) {
    Canvas canvas;
    PaintText(canvas.Buffer(), kArea, "Mil", Style(c.align, c.reading));
    const auto [first, last] = InkColumns(canvas);
    const int row = static_cast<int>(&c - cases);
    ASSERT_GE(first, kArea.Left) << row;
    EXPECT_EQ(first - kArea.Left < kNear, c.nearLeft) << row << ": " << first;
    EXPECT_EQ(kArea.Left + kArea.Width - 1 - last < kNear, c.nearRight) << row << ": " << last;
    if (c.align == Alignment::Centre) {
      EXPECT_NEAR((first + last) / 2, kArea.Left + kArea.Width / 2, 3) << row;
    }
  }
}

// Whether columns [from, from + width) of `a` look like the columns [to, to + width) of `b`.
bool SameColumns(const Canvas& a, int from, const Canvas& b, int to, int width) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x)
      if (a.At(from + x, y) != b.At(to + x, y)) return false;
  return true;
}

TEST(TextPainterTest, RightToLeftReadingPutsALeadingLatinWordAtTheRightEnd) {
  // "abc" then an Arabic word: read left to right "abc" stands at the line's left end, read
  // right to left at its right end.
  const std::string text = "abc \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
  Canvas alone, ltr, rtl;
  PaintText(alone.Buffer(), kArea, "abc", Style(Alignment::Left));
  PaintText(ltr.Buffer(), kArea, text, Style(Alignment::Left));
  PaintText(rtl.Buffer(), kArea, text, Style(Alignment::Left, ReadingOrder::RightToLeft));
  const auto [first, last] = InkColumns(alone);
  ASSERT_GE(first, 0);
  const int width = last - first + 1;
  const auto [ltrFirst, ltrLast] = InkColumns(ltr);
  const auto [rtlFirst, rtlLast] = InkColumns(rtl);
  EXPECT_TRUE(SameColumns(alone, first, ltr, ltrFirst, width));
  EXPECT_FALSE(SameColumns(alone, first, ltr, ltrLast - width + 1, width));
  EXPECT_TRUE(SameColumns(alone, first, rtl, rtlLast - width + 1, width));
  EXPECT_FALSE(SameColumns(alone, first, rtl, rtlFirst, width));
}

TEST(TextPainterTest, AnAreaPartlyOutsideThePictureIsClippedToIt) {
  // The same caption drawn 30 pixels further right, then with the area 30 pixels past the
  // picture's left edge: what is inside the picture is the same.
  Canvas whole, clipped;
  PaintText(whole.Buffer(), {0, 10, 100, 40}, "Clipped", Style(Alignment::Left));
  PaintText(clipped.Buffer(), {-30, 10, 100, 40}, "Clipped", Style(Alignment::Left));
  EXPECT_TRUE(SameColumns(whole, 30, clipped, 0, 70));
  EXPECT_TRUE(SameColumns(Canvas(), 70, clipped, 70, kWidth - 70));
  EXPECT_NE(InkColumns(clipped).first, -1);
}

}  // namespace
}  // namespace win32window
