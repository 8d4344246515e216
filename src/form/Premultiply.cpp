/*
 * Scales each colour channel of a picture by its pixel's alpha, keeping the alpha itself, and
 * marks the copy as premultiplied.
 */
#include "form/Premultiply.h"

#include <cstdint>
#include <cstdlib>

namespace form {

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t magnitude = std::llabs(product);
  const int64_t divisor = std::llabs(static_cast<int64_t>(denominator));
  // Adding half the divisor rounds to nearest, halves away from zero: 5 * 1 / 2 gives (10 + 2) / 4
  // = 3.
  const int64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
  const bool negative = (product < 0) != (denominator < 0);
  return static_cast<int>(negative ? -quotient : quotient);
}

platform::Pixels PremultiplyPicture(const platform::Pixels& picture) {
  platform::Pixels result = picture;
  result.HasAlpha = true;
  result.Premultiplied = true;
  for (uint32_t& pixel : result.Argb) {
    const int a = static_cast<int>(pixel >> 24);
    auto scaled = [&](int shift) {
      return static_cast<uint32_t>(MulDiv(static_cast<int>((pixel >> shift) & 0xFF), a, 255))
             << shift;
    };
    // At alpha 128 a channel of 200 becomes 100, and at alpha 0 the colour turns to zero.
    pixel = (pixel & 0xFF000000u) | scaled(16) | scaled(8) | scaled(0);
  }
  return result;
}

}  // namespace form
