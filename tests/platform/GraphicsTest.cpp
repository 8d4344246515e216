// The canvas's pixel work on the core's buffers: blending, copying, scaling, clipping, the
// bitmap formats, and the image control's surface.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Graphics.h"
#include "platform/Image.h"

namespace {

using platform::Pixels;
using platform::Rect;
using platform::TBitmap;
using platform::TPixelFormat;
using platform::TPngImage;

// One row of pixel words.
Pixels Row(const std::vector<uint32_t>& words, bool alpha = true) {
  Pixels pixels(static_cast<int>(words.size()), 1, 0, alpha);
  pixels.Argb = words;
  return pixels;
}

struct BlendCase {
  const char* name;
  uint32_t under, over, expected;
};

// Straight-alpha source over, with sa, da the alphas as fractions:
//   a = sa + da·(1 − sa),  c = (sc·sa + dc·da·(1 − sa)) / a, each result rounded to a byte.
TEST(Canvas, DrawBlendsATransparentGraphicByStraightAlphaSourceOver) {
  const BlendCase cases[] = {
      // a = 1; R = 255·128/255 = 128; B = 255·127/255 = 127.
      {"half red over opaque blue", 0xFF0000FFu, 0x80FF0000u, 0xFF80007Fu},
      // Nothing underneath: the colour stays whole, the alpha is the source's.
      {"half red over nothing", 0x00000000u, 0x80FF0000u, 0x80FF0000u},
      // a = 0.502 + 0.502·0.498 = 0.752 → 192; R = 0.502/0.752 → 170; B = 0.250/0.752 → 85.
      {"half red over half blue", 0x800000FFu, 0x80FF0000u, 0xC0AA0055u},
      {"clear over anything", 0xFF123456u, 0x00FFFFFFu, 0xFF123456u},
      {"opaque over anything", 0x40123456u, 0xFF654321u, 0xFF654321u},
  };
  for (const BlendCase& c : cases) {
    TPngImage target(Row({c.under}));
    target.Canvas().Draw(0, 0, TPngImage(Row({c.over})));
    EXPECT_EQ(target.Surface().At(0, 0), c.expected) << c.name;
  }
}

TEST(Canvas, AnOpaqueGraphicIsCopiedAndAnOpaqueTargetStaysOpaque) {
  TPngImage target(Row({0xFF0000FFu, 0xFF0000FFu}));
  // Without transparency its alpha bytes mean nothing: the pixel is drawn opaque.
  target.Canvas().Draw(0, 0, TPngImage(Row({0x10FF0000u}, false)));
  EXPECT_EQ(target.Surface().At(0, 0), 0xFFFF0000u);

  TBitmap buffer(TPixelFormat::pf24bit);
  buffer.SetSize(1, 1);
  buffer.Canvas().Draw(0, 0, TPngImage(Row({0x80FF0000u})));
  EXPECT_EQ(buffer.Surface().At(0, 0), 0xFF800000u);  // R = 255·128/255 over black
}

TEST(Canvas, StretchDrawTakesThePixelUnderEachTargetPixelsCentreAndClips) {
  const TPngImage source(Row({0xFF000001u, 0xFF000002u, 0xFF000003u}));
  struct Case {
    platform::TRect rect;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {Rect(0, 0, 6, 1), {1, 1, 2, 2, 3, 3}},
      {Rect(0, 0, 2, 1), {1, 3, 0, 0, 0, 0}},
      // Columns left of the target are cut off, not squeezed in.
      {Rect(-2, 0, 4, 1), {2, 2, 3, 3, 0, 0}},
      {Rect(4, 0, 10, 1), {0, 0, 0, 0, 1, 1}},
      {Rect(3, 0, 3, 1), {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TBitmap target(TPixelFormat::pf32bit);
    target.SetSize(6, 1);
    target.Canvas().StretchDraw(c.rect, source);
    std::vector<uint32_t> shown;
    for (uint32_t word : target.Surface().Argb) shown.push_back(word & 0xFFu);
    EXPECT_EQ(shown, c.expected) << c.rect.Left << ".." << c.rect.Right;
  }
}

TEST(Canvas, CopyRectCopiesColoursOpaqueAndSkipsWhatLiesOutsideEitherImage) {
  const TPngImage source(Row({0x00112233u, 0x80445566u}));
  TPngImage target(Row({0x01000000u, 0x02000000u, 0x03000000u}));
  target.Canvas().CopyRect(Rect(0, 0, 4, 1), source.Canvas(), Rect(0, 0, 4, 1));
  EXPECT_EQ(target.Surface().Argb, (std::vector<uint32_t>{0xFF112233u, 0xFF445566u, 0x03000000u}));
}

TEST(Canvas, FillRectAndPixelWorkInTheBitmapsFormat) {
  TBitmap grey(TPixelFormat::pf8bit);
  grey.SetSize(3, 2);
  grey.Canvas().SetBrushColor(platform::RGB(255, 0, 0));
  grey.Canvas().FillRect(Rect(1, 1, 9, 9));
  // Red's grey is 255·11/32 = 87.
  EXPECT_EQ(grey.Surface().At(2, 1), 0xFF575757u);
  EXPECT_EQ(grey.Canvas().Pixel(2, 1), platform::RGB(87, 87, 87));
  EXPECT_EQ(grey.Canvas().Pixel(0, 0), platform::RGB(0, 0, 0));
  EXPECT_EQ(grey.Canvas().Pixel(3, 0), 0u);
  EXPECT_FALSE(grey.Transparent());
}

TEST(Bitmap, FormatChangesConvertThePixelsAndResizingKeepsTheOverlap) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Transparent());
  bitmap.SetSize(2, 1);
  EXPECT_EQ(bitmap.Surface().Argb, (std::vector<uint32_t>{0, 0}));
  bitmap.Surface().At(0, 0) = 0x40FF0000u;
  bitmap.SetSize(3, 2);
  EXPECT_EQ(bitmap.Surface().At(0, 0), 0x40FF0000u);
  EXPECT_EQ(bitmap.Surface().At(2, 1), 0u);
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_FALSE(bitmap.Transparent());
  EXPECT_EQ(bitmap.Surface().At(0, 0), 0xFFFF0000u);
  bitmap.SetSize(4, 2);
  EXPECT_EQ(bitmap.Surface().At(3, 0), 0xFF000000u);
  bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap.Surface().At(0, 0), 0xFF575757u);
  // A copy draws in its own format.
  TBitmap copy = bitmap;
  copy.Canvas().SetBrushColor(platform::RGB(0, 0, 255));
  copy.Canvas().FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(copy.Surface().At(0, 0), 0xFF272727u);  // blue's grey is 255·5/32 = 39
  EXPECT_EQ(bitmap.Surface().At(0, 0), 0xFF575757u);
}

TEST(PngImage, CroppingAndDroppingTransparencyKeepColours) {
  Pixels strip(2, 3, 0x00ABCDEFu, true);
  strip.At(1, 2) = 0x80000000u;
  const TPngImage image(strip);
  const TPngImage top = image.Cropped(2);
  EXPECT_EQ(top.Height(), 2);
  EXPECT_TRUE(top.Transparent());
  EXPECT_EQ(image.Cropped(9).Surface(), strip);
  TPngImage opaque = image;
  opaque.RemoveTransparency();
  EXPECT_FALSE(opaque.Transparent());
  EXPECT_EQ(opaque.Surface().At(0, 0), 0xFFABCDEFu);
}

TEST(Image, ThePaintedSurfaceFollowsThePictureAndTheSize) {
  platform::TImage image;
  image.SetBounds(0, 0, 2, 1);
  image.Picture()->Assign(TPngImage(Row({0x80FF0000u, 0xFF00FF00u})));
  image.Paint();
  EXPECT_EQ(image.Surface().Argb, (std::vector<uint32_t>{0x80FF0000u, 0xFF00FF00u}));
  // A new picture (as a button's next frame) shows on the next paint, over a cleared surface.
  image.Picture()->Assign(TPngImage(Row({0x400000FFu})));
  image.Paint();
  EXPECT_EQ(image.Surface().Argb, (std::vector<uint32_t>{0x400000FFu, 0}));
  image.SetBounds(0, 0, 3, 1);
  image.Paint();
  EXPECT_EQ(image.Surface().Argb, (std::vector<uint32_t>{0x400000FFu, 0, 0}));
  image.Picture()->Clear();
  image.Paint();
  EXPECT_EQ(image.Surface().Argb, (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace

TEST(Canvas, DrawSurfaceBlendsAControlsPaintingOnlyWithinTheClip) {
  TBitmap form(TPixelFormat::pf24bit);
  form.SetSize(4, 1);
  form.Canvas().SetBrushColor(platform::RGB(0, 0, 255));
  form.Canvas().FillRect(Rect(0, 0, 4, 1));
  Pixels painting = Row({0x80FF0000u, 0x80FF0000u, 0xFF00FF00u});
  // Placed from x = 1, clipped to x < 3: the third painted pixel falls outside the clip.
  form.Canvas().DrawSurface(1, 0, painting, Rect(0, 0, 3, 1));
  // Half red over opaque blue: R = 255·128/255 = 128, B = 255·127/255 = 127.
  EXPECT_EQ(form.Surface().Argb,
            (std::vector<uint32_t>{0xFF0000FFu, 0xFF80007Fu, 0xFF80007Fu, 0xFF0000FFu}));
  painting.HasAlpha = false;  // without alpha its pixels are copied opaque
  form.Canvas().DrawSurface(0, 0, painting, Rect(0, 0, 4, 1));
  EXPECT_EQ(form.Surface().Argb,
            (std::vector<uint32_t>{0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
}
