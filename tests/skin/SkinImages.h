// Small synthetic images for the skin tests.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"
#include "platform/Pixels.h"

namespace skintest {

// The pixel word 0xAARRGGBB.
constexpr uint32_t Argb(int r, int g, int b, int a = 255) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// A picture of one colour; it carries transparency, as a PNG with an alpha channel does.
inline platform::Pixels Solid(int width, int height, uint32_t argb) {
  return platform::Pixels(width, height, argb, true);
}

inline platform::TPngImage Png(const platform::Pixels& pixels) {
  return platform::TPngImage(pixels);
}

}  // namespace skintest
