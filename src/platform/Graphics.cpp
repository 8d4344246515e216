/*
 * Draws images and rectangles on 32-bit pixel buffers in software, and converts, resizes and
 * copies the images that own such buffers. Scaled and surface drawing clip to the target, list one
 * source column per target column, then hand each row to a drawer picked for the target's format.
 * What the canvas writes goes through StoredAs, so an opaque buffer stays opaque and a grey one
 * grey. An image's canvas points at the image's own surface member, so it stays valid when the
 * pixels are replaced.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

int Alpha(uint32_t argb) {
  return static_cast<int>(argb >> 24);
}

int Channel(uint32_t argb, int shift) {
  return static_cast<int>((argb >> shift) & 0xFF);
}

uint32_t Argb(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// TColor has red in its low byte and the pixel word has blue there, so the two swap places:
// 0x000000FF, red, becomes 0xFFFF0000.
uint32_t ArgbOf(TColor color) {
  return Argb(0xFF, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Adding half the denominator rounds to nearest, so 7 / 2 gives (7 + 1) / 2 = 4. This needs a
// numerator of 0 or more.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
  return (numerator + denominator / 2) / denominator;
}

// Straight-alpha source over: with sa and da the alphas (0..255),
//   a = sa + da·(255 − sa)/255,  c = (sc·sa + dc·da·(255 − sa)/255) / a,
// computed on values scaled by 255 and rounded once.
uint32_t SourceOver(uint32_t source, uint32_t dest) {
  const int sa = Alpha(source);
  if (sa == 0xFF) return source;
  if (sa == 0) return dest;
  if (Alpha(dest) == 0) return source;
  // Half-transparent red 0x80FF0000 over opaque blue 0xFF0000FF: the weights are 128·255 = 32640
  // and 255·127 = 32385, the total 65025. Alpha is 65025 / 255 = 255, red 255·32640 / 65025 = 128
  // and blue 127, which gives 0xFF80007F.
  const int64_t da = Alpha(dest);
  const int64_t weightSource = int64_t{sa} * 255;
  const int64_t weightDest = da * (255 - sa);
  const int64_t total = weightSource + weightDest;
  if (total == 0) return 0;
  auto mix = [&](int shift) {
    return static_cast<int>(RoundedQuotient(
        Channel(source, shift) * weightSource + Channel(dest, shift) * weightDest, total));
  };
  return Argb(static_cast<int>(RoundedQuotient(total, 255)), mix(16), mix(8), mix(0));
}

// The grey of a colour, weighted as the eye sees brightness (11:16:5 of 32 for R, G, B).
int Grey(uint32_t argb) {
  // The weights add up to 32, so a grey keeps its value and storing a pf8bit pixel again does not
  // change it.
  return (Channel(argb, 16) * 11 + Channel(argb, 8) * 16 + Channel(argb, 0) * 5) / 32;
}

bool Inside(const Pixels& pixels, int x, int y) {
  return x >= 0 && y >= 0 && x < pixels.Width && y < pixels.Height;
}

// The source coordinate under the centre of target pixel `offset` of `extent` target pixels,
// for a source span of `span` pixels.
int CentreSample(int offset, int extent, int span) {
  // Four source pixels in two target pixels give 1·4/4 = 1 and 3·4/4 = 3; with equal sizes each
  // offset maps to itself. Offsets in 0..extent-1 give results below `span`, so DrawScaled needs
  // no bounds check on the source.
  return static_cast<int>((int64_t{2} * offset + 1) * span / (int64_t{2} * extent));
}

// `argb` as a surface of `format` holds it.
uint32_t StoredAs(TPixelFormat format, uint32_t argb) {
  switch (format) {
    case TPixelFormat::pf8bit: {
      const int grey = Grey(argb);
      return Argb(0xFF, grey, grey, grey);
    }
    case TPixelFormat::pf24bit:
      return argb | kOpaque;
    case TPixelFormat::pf32bit:
      break;
  }
  return argb;
}

// One row of a drawing: `count` target pixels from the source row `in` at the given columns,
// blended or copied, held as `kFormat` holds them (a constant, so the conversion is chosen once).
template <TPixelFormat kFormat>
void DrawRow(uint32_t* out, const uint32_t* in, const int* columns, int count, bool blend) {
  if (blend) {
    for (int i = 0; i < count; ++i) out[i] = StoredAs(kFormat, SourceOver(in[columns[i]], out[i]));
  } else {
    for (int i = 0; i < count; ++i) out[i] = StoredAs(kFormat, in[columns[i]] | kOpaque);
  }
}

using RowDrawer = void (*)(uint32_t*, const uint32_t*, const int*, int, bool);

RowDrawer RowDrawerFor(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf8bit:
      return &DrawRow<TPixelFormat::pf8bit>;
    case TPixelFormat::pf24bit:
      return &DrawRow<TPixelFormat::pf24bit>;
    case TPixelFormat::pf32bit:
      break;
  }
  return &DrawRow<TPixelFormat::pf32bit>;
}

// The source column of each target column of `area`, which lies in `rect`: `column` maps an
// offset from the rectangle's left edge. Computed once per drawing, not once per pixel.
template <typename ColumnOf>
std::vector<int> SampleColumns(const TRect& area, const TRect& rect, ColumnOf column) {
  // The first entry belongs to area.Left, not rect.Left: a rectangle starting at -3 and clipped to
  // 0 begins with column(3).
  std::vector<int> columns;
  columns.reserve(static_cast<size_t>(std::max(area.Width(), 0)));
  for (int x = area.Left; x < area.Right; ++x) columns.push_back(column(x - rect.Left));
  return columns;
}

}  // namespace

// A rectangle wholly outside comes back with a width or height of 0 or less, so callers test for
// that or loop over nothing.
TRect Clipped(const TRect& rect, int width, int height) {
  return {std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, width),
          std::min(rect.Bottom, height)};
}

// Empty rectangles are dropped first because their corners would still count: an empty one at (0,
// 0) would stretch the result to the origin.
TRect Joined(const TRect& a, const TRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  DrawScaled(Rect(x, y, x + graphic.Width(), y + graphic.Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
  DrawScaled(rect, graphic);
}

void TCanvas::DrawScaled(const TRect& rect, const TGraphic& graphic) {
  // The size test also keeps CentreSample from dividing by zero.
  if (graphic.Empty() || target_->Empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  const Pixels& source = graphic.Surface();
  const bool blend = graphic.Transparent();
  const TPixelFormat format = Format();
  const TRect area = Clipped(rect, target_->Width, target_->Height);
  if (area.Width() <= 0 || area.Height() <= 0) return;
  // Sampling is measured from the unclipped rectangle, so a picture partly off the target keeps
  // its scale and is cut, not squeezed.
  const std::vector<int> columns = SampleColumns(
      area, rect, [&](int offset) { return CentreSample(offset, rect.Width(), source.Width); });
  const RowDrawer drawRow = RowDrawerFor(format);
  for (int y = area.Top; y < area.Bottom; ++y) {
    const int sy = CentreSample(y - rect.Top, rect.Height(), source.Height);
    drawRow(&target_->At(area.Left, y), &source.Argb[static_cast<size_t>(sy) * source.Width],
            columns.data(), area.Width(), blend);
  }
}

void TCanvas::DrawSurface(int x, int y, const Pixels& surface, const TRect& clip) {
  if (surface.Empty() || target_->Empty()) return;
  const TRect placed = Rect(x, y, x + surface.Width, y + surface.Height);
  const TRect inside = Clipped(placed, target_->Width, target_->Height);
  const TRect area = {std::max(inside.Left, clip.Left), std::max(inside.Top, clip.Top),
                      std::min(inside.Right, clip.Right), std::min(inside.Bottom, clip.Bottom)};
  if (area.Width() <= 0 || area.Height() <= 0) return;
  // Nothing is scaled here, so the offset inside the placed surface is already its column.
  const std::vector<int> columns = SampleColumns(area, placed, [](int offset) { return offset; });
  const RowDrawer drawRow = RowDrawerFor(Format());
  for (int row = area.Top; row < area.Bottom; ++row) {
    drawRow(&target_->At(area.Left, row),
            &surface.Argb[static_cast<size_t>(row - y) * surface.Width], columns.data(),
            area.Width(), surface.HasAlpha);
  }
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  const Pixels& from = *source.target_;
  if (from.Empty() || target_->Empty()) return;
  if (dest.Width() <= 0 || dest.Height() <= 0 || sourceRect.Width() <= 0 ||
      sourceRect.Height() <= 0)
    return;
  const TPixelFormat format = Format();
  const TRect area = Clipped(dest, target_->Width, target_->Height);
  // Here the left edge of a target pixel picks the source, not its centre: three source columns
  // into two give 0 and 1, where CentreSample would give 0 and 2.
  const std::vector<int> columns = SampleColumns(area, dest, [&](int offset) {
    return sourceRect.Left + static_cast<int>(int64_t{offset} * sourceRect.Width() / dest.Width());
  });
  for (int y = area.Top; y < area.Bottom; ++y) {
    const int sy = sourceRect.Top +
                   static_cast<int>(int64_t{y - dest.Top} * sourceRect.Height() / dest.Height());
    // The source rectangle is not clipped beforehand, so rows and columns outside the source are
    // met here and leave the target pixel as it was.
    if (sy < 0 || sy >= from.Height) continue;
    uint32_t* out = &target_->At(0, y);
    for (int x = area.Left; x < area.Right; ++x) {
      const int sx = columns[x - area.Left];
      if (sx >= 0 && sx < from.Width) out[x] = StoredAs(format, from.At(sx, sy) | kOpaque);
    }
  }
}

void TCanvas::FillRect(const TRect& rect) {
  const TRect area = Clipped(rect, target_->Width, target_->Height);
  const uint32_t colour = StoredAs(Format(), ArgbOf(brush_));
  for (int y = area.Top; y < area.Bottom; ++y)
    std::fill_n(&target_->At(area.Left, y), std::max(area.Width(), 0), colour);
}

void TCanvas::Clear() {
  std::fill(target_->Argb.begin(), target_->Argb.end(), StoredAs(Format(), 0));
}

TColor TCanvas::Pixel(int x, int y) const {
  if (!Inside(*target_, x, y)) return 0;
  const uint32_t argb = target_->At(x, y);
  return RGB(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0));
}

// DecodePng throws before SetPixels runs, so a failed load leaves the earlier picture in place.
void TPngImage::LoadFromBytes(std::string_view bytes) {
  SetPixels(DecodePng(bytes));
}

std::string TPngImage::SaveToBytes() const {
  if (surface_.Empty()) return {};
  return EncodePng(surface_);
}

void TPngImage::SetPixels(const Pixels& pixels) {
  surface_ = pixels;
}

void TPngImage::RemoveTransparency() {
  for (uint32_t& pixel : surface_.Argb) pixel |= kOpaque;
  surface_.HasAlpha = false;
}

TPngImage TPngImage::Cropped(int rows) const {
  TPngImage result;
  const int height = std::clamp(rows, 0, surface_.Height);
  result.surface_ = Pixels(surface_.Width, height, 0, surface_.HasAlpha);
  // Rows lie top to bottom without gaps, so the top rows are simply the first words.
  std::copy_n(surface_.Argb.begin(), result.surface_.Argb.size(), result.surface_.Argb.begin());
  return result;
}

// The base receives the address of format_ before that member has a value; it only stores the
// pointer, which is first read when something is drawn.
TBitmap::TBitmap(TPixelFormat format) : TGraphic(&format_), format_(format) {
  surface_.HasAlpha = format_ == TPixelFormat::pf32bit;
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  TGraphic::operator=(other);
  format_ = other.format_;
  return *this;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  format_ = format;
  surface_.HasAlpha = format_ == TPixelFormat::pf32bit;
  // The conversion loses data: going back to pf32bit restores neither alpha nor colours.
  for (uint32_t& pixel : surface_.Argb) pixel = StoredAs(format_, pixel);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (surface_.Width == width && surface_.Height == height) return;
  const uint32_t black = format_ == TPixelFormat::pf32bit ? 0 : kOpaque;
  Pixels resized(width, height, black, surface_.HasAlpha);
  const int keepWidth = std::min(width, surface_.Width);
  const int keepHeight = std::min(height, surface_.Height);
  for (int y = 0; y < keepHeight; ++y)
    std::copy_n(&surface_.At(0, y), keepWidth, &resized.At(0, y));
  surface_ = std::move(resized);
}

void TPicture::Assign(const TPicture* other) {
  // The clone is finished before the old graphic is released, so a picture can be assigned to
  // itself.
  graphic_ = other && other->graphic_ ? other->graphic_->Clone() : nullptr;
  Changed();
}

void TPicture::Assign(const TGraphic& graphic) {
  graphic_ = graphic.Clone();
  Changed();
}

void TPicture::Clear() {
  graphic_.reset();
  Changed();
}

// Runs after graphic_ is replaced, so the handler sees the new graphic; the test is needed since
// calling an empty std::function throws.
void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace platform
