/*
 * Builds pixel-exact regions and drag masks from controls and pictures. WindowRegion and
 * OpaqueRegion both mark pixels in a Coverage grid, one byte per pixel of a bounding area, and
 * then have Rectangles scan it into disjoint bands; Contains answers hit tests on the result.
 * BuildDragMask takes another route and paints rectangles into an 8-bit bitmap, which IsDragArea
 * reads back. Right and Bottom edges are exclusive, so neighbouring rectangles share no pixel.
 */
#include "form/Region.h"

#include <algorithm>
#include <cstdint>

#include "skin/ImgBtn.h"

namespace form {

using platform::IsEmpty;
using platform::Joined;
using platform::TControl;
using platform::TRect;

namespace {

// Which pixels of an area belong to a region, one byte each, before it becomes rectangles.
class Coverage {
 public:
  // An inverted area gets no cells, and widening to size_t before multiplying keeps a large area
  // from overflowing int.
  explicit Coverage(const TRect& area)
      : area_(area),
        cells_(static_cast<size_t>(std::max(area.Width(), 0)) * std::max(area.Height(), 0), 0) {}

  // Clips to the area, so only the part of `rect` inside it is written; the single-pixel overload
  // does no such check.
  void Set(const TRect& rect, bool inside) {
    const int left = std::max(rect.Left, area_.Left), right = std::min(rect.Right, area_.Right);
    const int top = std::max(rect.Top, area_.Top), bottom = std::min(rect.Bottom, area_.Bottom);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Cell(x, y) = inside ? 1 : 0;
  }
  // (x, y) must lie in the area.
  void Set(int x, int y, bool inside) { Cell(x, y) = inside ? 1 : 0; }

  // Merges equal rows downwards. With area (0, 0, 3, 2) and both rows set at x = 0 and x = 2, row
  // 0 adds (0, 0, 1, 1) and (2, 0, 3, 1); row 1 has the same spans, so both Bottoms become 2 and
  // two rectangles result instead of four.
  Region Rectangles() const {
    Region region;
    std::vector<TRect> band;  // the runs of the row above, whose band may grow
    size_t bandStart = 0;     // where that band's rectangles begin in `region`
    for (int y = area_.Top; y < area_.Bottom; ++y) {
      std::vector<TRect> runs;
      for (int x = area_.Left; x < area_.Right;) {
        while (x < area_.Right && !Cell(x, y)) ++x;
        const int start = x;
        while (x < area_.Right && Cell(x, y)) ++x;
        if (x > start) runs.push_back(platform::Rect(start, y, x, y + 1));
      }
      if (!runs.empty() && SameSpans(runs, band)) {
        for (size_t i = 0; i < runs.size(); ++i) region[bandStart + i].Bottom = y + 1;
        continue;
      }
      bandStart = region.size();
      region.insert(region.end(), runs.begin(), runs.end());
      // An empty row also gets here and clears the band, so equal runs below a gap start new
      // rectangles instead of stretching across it.
      band = runs;
    }
    return region;
  }

 private:
  static bool SameSpans(const std::vector<TRect>& a, const std::vector<TRect>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TRect& p, const TRect& q) {
      return p.Left == q.Left && p.Right == q.Right;
    });
  }

  // Cells run row by row from the area's corner: with Left 10, Top 5 and width 4, pixel (12, 6) is
  // index 1 * 4 + 2 = 6.
  uint8_t& Cell(int x, int y) {
    return cells_[static_cast<size_t>(y - area_.Top) * area_.Width() + (x - area_.Left)];
  }
  uint8_t Cell(int x, int y) const {
    return cells_[static_cast<size_t>(y - area_.Top) * area_.Width() + (x - area_.Left)];
  }

  TRect area_;
  std::vector<uint8_t> cells_;
};

// With a null `skip` no control is left out.
bool Counts(const TControl* control, const TControl* skip) {
  return control != skip && control->Visible();
}

// Clears the pixels where the button's shown picture is fully transparent. Only the part of the
// picture that the button shows counts: a strip taller than the button clears nothing below it.
void CutTransparentPixels(Coverage& coverage, skin::TImgBtn& button) {
  const TRect bounds = button.BoundsRect();
  const platform::TPngImage* png = button.Picture()->Png();
  if (!png || !png->Transparent()) return;
  const platform::Pixels& image = png->Surface();
  const int width = std::min(image.Width, bounds.Width());
  const int height = std::min(image.Height, bounds.Height());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((image.At(x, y) >> 24) == 0) coverage.Set(bounds.Left + x, bounds.Top + y, false);
}

}  // namespace

Region WindowRegion(const std::vector<TControl*>& controls, const TControl* skip,
                    const TRect& extra) {
  TRect area = IsEmpty(extra) ? TRect{} : extra;
  for (const TControl* control : controls)
    if (Counts(control, skip) && !IsEmpty(control->BoundsRect()))
      area = Joined(area, control->BoundsRect());
  // The area must be complete by now: CutTransparentPixels writes single pixels unclipped, which
  // stay inside the grid only because the area spans the counted controls.
  Coverage coverage(area);
  if (!IsEmpty(extra)) coverage.Set(extra, true);
  for (TControl* control : controls) {
    if (!Counts(control, skip)) continue;
    coverage.Set(control->BoundsRect(), true);
    if (auto* button = dynamic_cast<skin::TImgBtn*>(control))
      CutTransparentPixels(coverage, *button);
  }
  return coverage.Rectangles();
}

Region OpaqueRegion(const platform::Pixels& picture) {
  Coverage coverage(platform::Rect(0, 0, picture.Width, picture.Height));
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x)
      if ((picture.At(x, y) >> 24) != 0) coverage.Set(x, y, true);
  return coverage.Rectangles();
}

bool Contains(const Region& region, int x, int y) {
  return std::any_of(region.begin(), region.end(), [x, y](const TRect& r) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
  });
}

void BuildDragMask(platform::TBitmap& mask, int width, int height,
                   const std::vector<TControl*>& controls) {
  mask.SetPixelFormat(platform::TPixelFormat::pf8bit);
  mask.SetSize(width, height);
  platform::TCanvas& canvas = mask.Canvas();
  canvas.SetBrushColor(platform::RGB(0, 0, 0));
  canvas.FillRect(platform::Rect(0, 0, width, height));
  canvas.SetBrushColor(platform::RGB(255, 255, 255));
  // A control passed over here paints nothing, so where a white rectangle overlaps it the mask
  // stays white.
  for (TControl* control : controls) {
    if (!control->Visible() || control->Tag() == 0 || dynamic_cast<skin::TImgBtn*>(control))
      continue;
    canvas.FillRect(control->BoundsRect());
  }
}

bool IsDragArea(const platform::TBitmap& mask, int x, int y) {
  return mask.Canvas().Pixel(x, y) != 0;
}

}  // namespace form
