// A 32-bit top-down DIB section selected into a memory device context: what the layered window
// hands to UpdateLayeredWindow and what text is drawn on; and the values the drawing calls take.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

namespace win32window {

class Dib {
 public:
  // Raises platform::Exception when the section or its context cannot be made.
  Dib(int width, int height);
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  HDC Context() const { return dc_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The section's pixels, Width x Height words 0xAARRGGBB from the top row down.
  uint32_t* Words() const { return words_; }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* words_ = nullptr;
};

// The header of a 32-bit top-down picture of that size, for the DIB calls.
BITMAPINFO TopDownInfo(int width, int height);

// A colour 0xRRGGBB as the drawing calls take it.
inline COLORREF ColourRef(uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace win32window
