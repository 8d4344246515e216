// Rectangles and pictures as the window's pieces take them: plain values, no system types.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Pixels.h"

namespace win32window {

// A rectangle in a window's client coordinates: Left and Top included, Width x Height pixels.
struct Rect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool operator==(const Rect&) const = default;
};

// A 32-bit picture that someone else owns: Width x Height words 0xAARRGGBB, row by row from the
// top (in memory the bytes B, G, R, A, which is a 32-bit top-down DIB's layout).
struct PictureView {
  const uint32_t* Words = nullptr;
  int Width = 0;
  int Height = 0;
  bool Empty() const { return Words == nullptr || Width <= 0 || Height <= 0; }
};

// The same for a picture that is drawn into.
struct PictureBuffer {
  uint32_t* Words = nullptr;
  int Width = 0;
  int Height = 0;
};

// The words of a platform picture as the window's pieces take them.
inline PictureView ViewOf(const platform::Pixels& pixels) {
  return {pixels.Argb.data(), pixels.Width, pixels.Height};
}
inline PictureBuffer BufferOf(platform::Pixels& pixels) {
  return {pixels.Argb.data(), pixels.Width, pixels.Height};
}

}  // namespace win32window
