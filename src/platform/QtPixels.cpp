/*
 * Converts between Pixels and QImage: ViewAsQImage() wraps the buffer in place, ToQImage() copies
 * that view so that the image owns its bytes, and FromQImage() copies row by row.
 */
#include "platform/QtPixels.h"

#include <algorithm>

namespace platform {

namespace {

// Qt's 32-bit ARGB formats hold the buffer's own word, 0xAARRGGBB.
QImage::Format FormatOf(const Pixels& pixels) {
  return pixels.Premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
}

}  // namespace

QImage ViewAsQImage(const Pixels& pixels) {
  if (pixels.Empty()) return {};
  return QImage(reinterpret_cast<const uchar*>(pixels.Argb.data()), pixels.Width, pixels.Height,
                static_cast<qsizetype>(pixels.Width) * 4, FormatOf(pixels));
}

QImage ToQImage(const Pixels& pixels) {
  return ViewAsQImage(pixels).copy();
}

Pixels FromQImage(const QImage& image) {
  const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
  // Alpha is asked of `image`, not of `straight`: after the conversion to ARGB32 every picture
  // would have an alpha channel.
  Pixels pixels(straight.width(), straight.height(), 0, image.hasAlphaChannel());
  for (int y = 0; y < straight.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(straight.constScanLine(y));
    std::copy_n(row, straight.width(), &pixels.At(0, y));
  }
  return pixels;
}

}  // namespace platform
