/*
 * Owns a memory device context with a 32-bit bitmap selected into it, whose pixels can be written
 * directly through Words() and drawn on through Context().
 */
#include "win32window/Dib.h"

#include "platform/Exception.h"
#include "platform/Text.h"

namespace win32window {

BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: the first row is the top one
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

Dib::Dib(int width, int height) : width_(width), height_(height) {
  // A negative height must not get through, as TopDownInfo would negate it into a bottom-up
  // picture.
  if (width <= 0 || height <= 0)
    throw platform::Exception(platform::Format("No picture of %1 x %2 pixels", width, height));
  const BITMAPINFO info = TopDownInfo(width, height);
  void* bits = nullptr;
  dc_ = ::CreateCompatibleDC(nullptr);
  bitmap_ = dc_ ? ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!bitmap_) {
    if (dc_) ::DeleteDC(dc_);
    throw platform::Exception(platform::Format(
        "CreateDIBSection failed for %1 x %2 pixels (error %3)", width, height, ::GetLastError()));
  }
  // The context's own bitmap is kept for the destructor, which selects it back because GDI does
  // not delete a bitmap that is still selected.
  previous_ = ::SelectObject(dc_, bitmap_);
  words_ = static_cast<uint32_t*>(bits);
}

Dib::~Dib() {
  ::SelectObject(dc_, previous_);
  ::DeleteObject(bitmap_);
  ::DeleteDC(dc_);
}

}  // namespace win32window
