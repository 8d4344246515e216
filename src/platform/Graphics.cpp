#include "platform/Graphics.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

QImage::Format FormatOf(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf8bit:
      return QImage::Format_Grayscale8;
    case TPixelFormat::pf24bit:
      return QImage::Format_RGB888;
    case TPixelFormat::pf32bit:
      break;
  }
  return QImage::Format_ARGB32;
}

// Opaque pixels are drawn as they are; a graphic with transparency is blended.
void DrawScaled(QImage& target, const QRect& rect, const TGraphic& graphic) {
  if (graphic.Empty() || target.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
  QPainter painter(&target);
  painter.setCompositionMode(graphic.Transparent() ? QPainter::CompositionMode_SourceOver
                                                   : QPainter::CompositionMode_Source);
  if (rect.size() == graphic.Image().size())
    painter.drawImage(rect.topLeft(), graphic.Image());
  else
    painter.drawImage(rect, graphic.Image());
}

TColor ColorOf(QRgb rgb) {
  return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

}  // namespace

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  DrawScaled(*target_, QRect(x, y, graphic.Width(), graphic.Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
  DrawScaled(*target_, ToQRect(rect), graphic);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  const QImage* from = source.target_;
  if (from->isNull() || target_->isNull()) return;
  QImage part = from->copy(ToQRect(sourceRect)).convertToFormat(QImage::Format_ARGB32);
  if (part.size() != QSize(dest.Width(), dest.Height())) {
    if (dest.Width() <= 0 || dest.Height() <= 0) return;
    part = part.scaled(dest.Width(), dest.Height());
  }
  // QImage::copy fills what lies outside the source with zeros; skip those pixels instead.
  const QRect sourceBounds = from->rect();
  const QRect destBounds = target_->rect();
  // The bars redraw on progress steps: the formats they use are written row by row, not
  // through a call per pixel.
  const bool rows =
      target_->format() == QImage::Format_RGB32 || target_->format() == QImage::Format_ARGB32;
  const bool rgb888 = target_->format() == QImage::Format_RGB888;
  for (int y = 0; y < part.height(); ++y) {
    const int sy = sourceRect.Top + y * sourceRect.Height() / part.height();
    const int dy = dest.Top + y;
    if (!destBounds.contains(destBounds.left(), dy)) continue;
    const QRgb* row = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    QRgb* out = rows ? reinterpret_cast<QRgb*>(target_->scanLine(dy)) : nullptr;
    uchar* out888 = rgb888 ? target_->scanLine(dy) : nullptr;
    for (int x = 0; x < part.width(); ++x) {
      const int sx = sourceRect.Left + x * sourceRect.Width() / part.width();
      const int dx = dest.Left + x;
      if (!sourceBounds.contains(sx, sy) || dx < destBounds.left() || dx > destBounds.right())
        continue;
      if (out) {
        out[dx] = row[x] | 0xFF000000u;
      } else if (out888) {
        uchar* pixel = out888 + 3 * dx;
        pixel[0] = static_cast<uchar>(qRed(row[x]));
        pixel[1] = static_cast<uchar>(qGreen(row[x]));
        pixel[2] = static_cast<uchar>(qBlue(row[x]));
      } else {
        target_->setPixel(dx, dy, row[x] | 0xFF000000u);
      }
    }
  }
}

void TCanvas::FillRect(const TRect& rect) {
  if (target_->isNull()) return;
  const QRect area = ToQRect(rect).intersected(target_->rect());
  const QRgb color = qRgb(brush_ & 0xFF, (brush_ >> 8) & 0xFF, (brush_ >> 16) & 0xFF);
  if (target_->format() == QImage::Format_Grayscale8) {
    const uint8_t gray = static_cast<uint8_t>(qGray(color));
    for (int y = area.top(); y <= area.bottom(); ++y)
      std::fill_n(target_->scanLine(y) + area.left(), area.width(), gray);
    return;
  }
  QPainter painter(target_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(area, QColor(color));
}

TColor TCanvas::Pixel(int x, int y) const {
  if (!target_->valid(x, y)) return 0;
  return ColorOf(target_->pixel(x, y));
}

void TPngImage::LoadFromBytes(std::string_view bytes) {
  SetPixels(DecodePng(bytes));
}

std::string TPngImage::SaveToBytes() const {
  if (image_.isNull()) return {};
  return EncodePng(ToPixels());
}

void TPngImage::SetImage(const QImage& image) {
  has_alpha_ = image.hasAlphaChannel();
  image_ = image.convertToFormat(QImage::Format_ARGB32);
}

// QImage's ARGB32 is the pixel buffer's own word, 0xAARRGGBB with straight alpha.
void TPngImage::SetPixels(const Pixels& pixels) {
  QImage image(pixels.Width, pixels.Height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(image.scanLine(y), pixels.Argb.data() + static_cast<size_t>(y) * pixels.Width,
                sizeof(uint32_t) * static_cast<size_t>(pixels.Width));
  }
  image_ = image;
  has_alpha_ = pixels.HasAlpha;
}

Pixels TPngImage::ToPixels() const {
  Pixels pixels(image_.width(), image_.height(), 0, has_alpha_);
  for (int y = 0; y < image_.height(); ++y) {
    std::memcpy(pixels.Argb.data() + static_cast<size_t>(y) * pixels.Width, image_.constScanLine(y),
                sizeof(uint32_t) * static_cast<size_t>(pixels.Width));
  }
  return pixels;
}

void TPngImage::RemoveTransparency() {
  for (int y = 0; y < image_.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = 0; x < image_.width(); ++x) row[x] |= 0xFF000000u;
  }
  has_alpha_ = false;
}

TPngImage TPngImage::Cropped(int rows) const {
  TPngImage result;
  result.image_ = image_.copy(0, 0, image_.width(), std::min(rows, image_.height()));
  result.has_alpha_ = has_alpha_;
  return result;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  format_ = format;
  if (!image_.isNull()) image_ = image_.convertToFormat(FormatOf(format));
}

void TBitmap::SetSize(int width, int height) {
  if (image_.width() == width && image_.height() == height) return;
  QImage resized(std::max(width, 0), std::max(height, 0), FormatOf(format_));
  resized.fill(format_ == TPixelFormat::pf32bit ? QColor(0, 0, 0, 0) : QColor(Qt::black));
  if (!image_.isNull() && !resized.isNull()) {
    QPainter painter(&resized);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image_);
  }
  image_ = resized;
}

void TPicture::Assign(const TPicture* other) {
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

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace platform
