// The window region, the opaque region of a picture and the drag mask, built from controls and
// pictures made by the test.
#include <gtest/gtest.h>

#include "form/Region.h"
#include "platform/Controls.h"
#include "platform/Image.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace {

using platform::Rect;
using platform::TControl;

struct Point {
  int x, y;
};

// A 4 x `height` PNG picture, opaque but for the listed pixels (alpha 0), or without an alpha
// channel.
platform::TPicture& Picture(platform::TPicture& picture, const std::vector<Point>& clear,
                            bool alpha = true, int height = 3) {
  platform::Pixels pixels(4, height, 0xFF0A141Eu, alpha);
  for (const Point& p : clear) pixels.At(p.x, p.y) = 0x000A141Eu;
  picture.Assign(platform::TPngImage(pixels));
  return picture;
}

class Region : public ::testing::Test {
 protected:
  void SetUp() override {
    background.SetBounds(0, 0, 100, 100);
    label.SetBounds(10, 10, 20, 5);
    label.SetTag(1);
    hidden.SetBounds(50, 50, 10, 10);
    hidden.SetTag(1);
    hidden.SetVisible(false);
    bar.SetBounds(10, 40, 30, 4);
    bar.SetTag(1);
    button.SetBounds(60, 10, 4, 3);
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
  const form::Region region = form::WindowRegion(Controls(), &background, Rect(90, 0, 140, 2));
  // Bands from the top: the extra rectangle; the label beside each of the button's three rows
  // (the first without its pixel 60, the last without its pixel 63); the label alone; the bar.
  const form::Region expected{
      Rect(90, 0, 140, 2),  Rect(10, 10, 30, 11), Rect(61, 10, 64, 11),
      Rect(10, 11, 30, 12), Rect(60, 11, 64, 12), Rect(10, 12, 30, 13),
      Rect(60, 12, 63, 13), Rect(10, 13, 30, 15), Rect(10, 40, 40, 44),
  };
  EXPECT_EQ(region, expected);
  EXPECT_FALSE(form::Contains(region, 55, 55)) << "a hidden control adds nothing";
  EXPECT_FALSE(form::Contains(region, 1, 1)) << "the skipped background adds nothing";
}

TEST_F(Region, OnlyPicturesWithAnAlphaChannelCutPixels) {
  platform::TPicture shown;
  button.Picture()->Assign(&Picture(shown, {{0, 0}}, false));
  EXPECT_TRUE(form::Contains(form::WindowRegion(Controls(), &background, {}), 60, 10));
}

TEST_F(Region, AStripTallerThanItsButtonCutsOnlyWhatTheButtonShows) {
  platform::TPicture shown;
  // Rows 3 and 4 lie below the 3-row button: their clear pixels must not add squares there.
  button.Picture()->Assign(&Picture(shown, {{1, 1}, {2, 3}, {0, 4}}, true, 6));
  const form::Region region = form::WindowRegion({&button}, nullptr, {});
  const form::Region expected{Rect(60, 10, 64, 11), Rect(60, 11, 61, 12), Rect(62, 11, 64, 12),
                              Rect(60, 12, 64, 13)};
  EXPECT_EQ(region, expected);
}

TEST_F(Region, AControlAfterAButtonCoversItsClearPixelsAgain) {
  platform::TPicture shown;
  button.Picture()->Assign(&Picture(shown, {{0, 0}}));
  platform::TLabel over;
  over.SetBounds(60, 10, 1, 1);
  EXPECT_TRUE(form::Contains(form::WindowRegion({&button, &over}, nullptr, {}), 60, 10));
  EXPECT_FALSE(form::Contains(form::WindowRegion({&over, &button}, nullptr, {}), 60, 10));
}

TEST_F(Region, TheDragMaskIsWhiteOverTaggedVisibleControlsThatAreNotButtons) {
  platform::TBitmap mask(platform::TPixelFormat::pf8bit);
  form::BuildDragMask(mask, 100, 100, Controls());
  ASSERT_EQ(mask.Width(), 100);
  ASSERT_EQ(mask.Height(), 100);
  const form::Region white{Rect(10, 10, 30, 15), Rect(10, 40, 40, 44)};
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(form::IsDragArea(mask, x, y), form::Contains(white, x, y)) << x << "," << y;
  EXPECT_FALSE(form::IsDragArea(mask, -1, 5));
  EXPECT_FALSE(form::IsDragArea(mask, 100, 5));
}

TEST(OpaqueRegion, HoldsThePixelsWhoseAlphaIsNotZero) {
  platform::Pixels picture(5, 3, 0, true);
  picture.At(1, 0) = 0x01000000u;
  picture.At(2, 0) = 0xFF000000u;
  picture.At(1, 1) = 0x10FFFFFFu;
  picture.At(2, 1) = 0x20FFFFFFu;
  picture.At(4, 2) = 0x1E090909u;
  // Rows 0 and 1 have the same run and share a band.
  const form::Region expected{Rect(1, 0, 3, 2), Rect(4, 2, 5, 3)};
  EXPECT_EQ(form::OpaqueRegion(picture), expected);
  EXPECT_TRUE(form::OpaqueRegion(platform::Pixels(3, 3, 0, true)).empty());
}

}  // namespace
