#include "window/Region.h"

#include <algorithm>

#include "skin/ImgBtn.h"

namespace window {

using platform::TControl;

namespace {

QRect BoundsOf(const TControl& control) {
  return QRect(control.Left(), control.Top(), control.Width(), control.Height());
}

// Cuts the pixels where the button's shown picture is fully transparent out of `region` (each as
// a 1 x 1 square combined by exclusive or). Only the part of the picture that the button shows
// counts: a strip taller than the button adds nothing below it.
void CutTransparentPixels(QRegion& region, skin::TImgBtn& button) {
  const QRect bounds = BoundsOf(button);
  const platform::TPngImage* png = button.Picture()->Png();
  if (!png || !png->Transparent()) return;
  const QImage& image = png->Image();
  const int width = std::min(image.width(), bounds.width());
  const int height = std::min(image.height(), bounds.height());
  for (int y = 0; y < height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x)
      if (qAlpha(row[x]) == 0) region ^= QRect(bounds.left() + x, bounds.top() + y, 1, 1);
  }
}

}  // namespace

QRegion WindowRegion(const std::vector<TControl*>& controls, const TControl* skip,
                     const QRect& extra) {
  QRegion region(extra);
  for (TControl* control : controls) {
    if (control == skip || !control->Visible()) continue;
    region += BoundsOf(*control);
    if (auto* button = dynamic_cast<skin::TImgBtn*>(control)) CutTransparentPixels(region, *button);
  }
  return region;
}

QRegion OpaqueRegion(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // Row by row, left to right: the order QRegion keeps its rectangles in.
  std::vector<QRect> runs;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width()) {
      while (x < image.width() && qAlpha(row[x]) == 0) ++x;
      const int start = x;
      while (x < image.width() && qAlpha(row[x]) != 0) ++x;
      if (x > start) runs.emplace_back(start, y, x - start, 1);
    }
  }
  QRegion region;
  region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

void BuildDragMask(platform::TBitmap& mask, int width, int height,
                   const std::vector<TControl*>& controls) {
  mask.SetPixelFormat(platform::TPixelFormat::pf8bit);
  mask.SetSize(width, height);
  platform::TCanvas& canvas = mask.Canvas();
  canvas.SetBrushColor(platform::RGB(0, 0, 0));
  canvas.FillRect(platform::Rect(0, 0, width, height));
  canvas.SetBrushColor(platform::RGB(255, 255, 255));
  for (TControl* control : controls) {
    if (!control->Visible() || control->Tag() == 0 || dynamic_cast<skin::TImgBtn*>(control))
      continue;
    canvas.FillRect(platform::Rect(control->Left(), control->Top(),
                                   control->Left() + control->Width(),
                                   control->Top() + control->Height()));
  }
}

bool IsDragArea(const platform::TBitmap& mask, int x, int y) {
  return mask.Canvas().Pixel(x, y) != 0;
}

}  // namespace window
