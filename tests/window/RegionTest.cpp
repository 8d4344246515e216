// The window region and the drag mask, built from controls made by the test.
#include <gtest/gtest.h>

#include "platform/Controls.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"
#include "window/Region.h"

namespace {

using platform::TControl;

// A 4 x 3 PNG picture, opaque but for the listed pixels (alpha 0), or without an alpha channel.
platform::TPicture& Picture(platform::TPicture& picture, std::vector<QPoint> clear,
                            bool alpha = true, int height = 3) {
  // Format_RGB32 holds no alpha, so with `alpha` false the listed pixels stay opaque although they
  // are set with alpha 0.
  QImage image(4, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  image.fill(qRgba(10, 20, 30, 255));
  for (const QPoint& p : clear) image.setPixel(p, qRgba(10, 20, 30, 0));
  platform::TPngImage png;
  png.SetImage(image);
  picture.Assign(png);
  return picture;
}

// Apart from the background, which lies under them all, the controls do not overlap, so a test can
// name the exact pixels that one control adds.
class Region : public ::testing::Test {
 protected:
  void SetUp() override {
    background.SetBounds(0, 0, 100, 100);
    label.SetBounds(10, 10, 20, 5);
    label.SetTag(1);
    hidden.SetBounds(50, 50, 10, 10);
    // The same tag as the visible label, so that visibility alone keeps this one out of the region
    // and the mask.
    hidden.SetTag(1);
    hidden.SetVisible(false);
    bar.SetBounds(10, 40, 30, 4);
    bar.SetTag(1);
    button.SetBounds(60, 10, 4, 3);
    // A tag other than 0, so in the mask test the button is left out for being a button and not
    // for lacking a tag.
    button.SetTag(5);
  }
  std::vector<TControl*> Controls() { return {&background, &label, &hidden, &bar, &button}; }

  platform::TImage background;
  platform::TLabel label, hidden;
  skin::TALProgressBar bar;
  skin::TImgBtn button;
};

TEST_F(Region, VisibleControlsAndTheExtraRectangleLessTransparentButtonPixels) {
  platform::TPicture shown;
  button.Picture()->Assign(&Picture(shown, {{0, 0}, {3, 2}}));
  // The extra rectangle runs to x 139, beyond the 100 wide background, and is expected back whole.
  const QRegion region = window::WindowRegion(Controls(), &background, QRect(90, 0, 50, 2));

  QRegion expected;
  expected += QRect(90, 0, 50, 2);
  expected += QRect(10, 10, 20, 5);
  expected += QRect(10, 40, 30, 4);
  expected += QRect(60, 10, 4, 3);
  // Picture pixel (0, 0) falls on the button's corner (60, 10), and pixel (3, 2) on (63, 12).
  expected -= QRect(60, 10, 1, 1);
  expected -= QRect(63, 12, 1, 1);
  EXPECT_EQ(region, expected);
  EXPECT_FALSE(region.contains(QPoint(55, 55))) << "a hidden control adds nothing";
  EXPECT_FALSE(region.contains(QPoint(1, 1))) << "the skipped background adds nothing";
}

TEST_F(Region, OnlyPicturesWithAnAlphaChannelCutPixels) {
  platform::TPicture shown;
  button.Picture()->Assign(&Picture(shown, {{0, 0}}, false));
  EXPECT_TRUE(window::WindowRegion(Controls(), &background, QRect()).contains(QPoint(60, 10)));
}

TEST_F(Region, AStripTallerThanItsButtonCutsOnlyWhatTheButtonShows) {
  platform::TPicture shown;
  // Rows 3 and 4 lie below the 3-row button: their clear pixels must not add squares there.
  button.Picture()->Assign(&Picture(shown, {{1, 1}, {2, 3}, {0, 4}}, true, 6));
  // No control to skip and an empty extra rectangle: the button alone makes the region.
  const QRegion region = window::WindowRegion({&button}, nullptr, QRect());
  QRegion expected(QRect(60, 10, 4, 3));
  // Pixel (1, 1) lands on (61, 11). Pixel (2, 3) would land on (62, 13), below the button's rows
  // 10 to 12.
  expected -= QRect(61, 11, 1, 1);
  EXPECT_EQ(region, expected);
}

TEST_F(Region, TheDragMaskIsWhiteOverTaggedVisibleControlsThatAreNotButtons) {
  platform::TBitmap mask(platform::TPixelFormat::pf8bit);
  window::BuildDragMask(mask, 100, 100, Controls());
  // The loops below depend on this size, so a wrong one ends the test here.
  ASSERT_EQ(mask.Image().size(), QSize(100, 100));
  QRegion white;
  white += QRect(10, 10, 20, 5);
  white += QRect(10, 40, 30, 4);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(window::IsDragArea(mask, x, y), white.contains(QPoint(x, y))) << x << "," << y;
  // Columns run from 0 to 99: both points lie one step outside, and the answer there is false.
  EXPECT_FALSE(window::IsDragArea(mask, -1, 5));
  EXPECT_FALSE(window::IsDragArea(mask, 100, 5));
}

TEST(OpaqueRegion, HoldsThePixelsWhoseAlphaIsNotZero) {
  QImage picture(5, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 0));
  // Alpha 1 is the lowest value that counts, and it counts as fully as 255 does.
  picture.setPixel(1, 0, qRgba(0, 0, 0, 1));
  picture.setPixel(2, 0, qRgba(0, 0, 0, 255));
  picture.setPixel(4, 1, qRgba(9, 9, 9, 30));
  QRegion expected;
  expected += QRect(1, 0, 2, 1);
  expected += QRect(4, 1, 1, 1);
  EXPECT_EQ(window::OpaqueRegion(picture), expected);
}

}  // namespace
