/*
 * Scales the colour channels of a picture by each pixel's alpha, with MulDiv rounding every
 * product to the nearest integer.
 */
#include "window/Premultiply.h"

#include <cstdint>
#include <cstdlib>

namespace window {

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t magnitude = std::llabs(product);
  const int64_t divisor = std::llabs(static_cast<int64_t>(denominator));
  // Adding half the divisor to the magnitude rounds halves away from zero: for -5 * 1 / 2, (10 +
  // 2) / 4 is 3, and the sign makes it -3.
  const int64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
  const bool negative = (product < 0) != (denominator < 0);
  return static_cast<int>(negative ? -quotient : quotient);
}

QImage PremultiplyPicture(const QImage& picture) {
  // This format holds unmultiplied colours, so a picture that arrives premultiplied is not scaled
  // twice.
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < source.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      const int a = qAlpha(in[x]);
      out[x] = qRgba(MulDiv(qRed(in[x]), a, 255), MulDiv(qGreen(in[x]), a, 255),
                     MulDiv(qBlue(in[x]), a, 255), a);
    }
  }
  return result;
}

}  // namespace window
