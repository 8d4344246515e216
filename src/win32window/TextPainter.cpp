/*
 * Draws text by round trip: PaintText copies the covered part of the picture into a Dib the size
 * of the whole area, lets GDI draw over that copy, then compares copy and picture pixel by pixel.
 * Only pixels that differ are written back. The copy therefore has to be complete before the
 * drawing starts, and the picture must stay unchanged until the comparison.
 */
#include "win32window/TextPainter.h"

#include <algorithm>

#include "platform/windows/Wide.h"
#include "win32window/Dib.h"

namespace win32window {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

UINT AlignmentFlag(Alignment align, ReadingOrder reading) {
  const bool mirrored = reading == ReadingOrder::RightToLeft;
  switch (align) {
    case Alignment::Centre:
      return DT_CENTER;
    case Alignment::Right:
      return mirrored ? DT_LEFT : DT_RIGHT;
    case Alignment::Left:
      break;
  }
  return mirrored ? DT_RIGHT : DT_LEFT;
}

// Without DT_WORDBREAK lines break only where the text does, and DrawTextW cuts off what runs past
// the bounds.
UINT DrawFlags(const TextStyle& style) {
  UINT flags = DT_TOP | DT_NOPREFIX | DT_EXPANDTABS | AlignmentFlag(style.Align, style.Reading);
  if (style.Reading == ReadingOrder::RightToLeft) flags |= DT_RTLREADING;
  return flags;
}

HFONT CreateStyleFont(const TextStyle& style) {
  return ::CreateFontW(style.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, platform::os::Wide(style.Face).c_str());
}

}  // namespace

void PaintText(PictureBuffer target, const Rect& area, const std::string& text,
               const TextStyle& style) {
  // The part of the area inside the picture; the text is laid out in the whole area.
  const int left = std::max(area.Left, 0);
  const int top = std::max(area.Top, 0);
  const int right = std::min(area.Left + area.Width, target.Width);
  const int bottom = std::min(area.Top + area.Height, target.Height);
  if (text.empty() || left >= right || top >= bottom) return;

  // The early return leaves only areas of positive width and height here.
  Dib surface(area.Width, area.Height);
  // Surface rows are area.Width words apart and picture rows target.Width, both without padding.
  const auto row = [&](uint32_t* words, int y) {
    return words + static_cast<size_t>(y) * area.Width;
  };
  const auto targetRow = [&](int y) {
    return target.Words + static_cast<size_t>(y) * target.Width;
  };
  // With area.Left = -5, left is 0, so picture column 0 comes from and goes to surface column 5.
  for (int y = top; y < bottom; ++y)
    std::copy(targetRow(y) + left, targetRow(y) + right,
              row(surface.Words(), y - area.Top) + (left - area.Left));

  HFONT font = CreateStyleFont(style);
  // The old font is kept to be selected back, since GDI does not delete a font still selected into
  // a context.
  HGDIOBJ previous = ::SelectObject(surface.Context(), font);
  ::SetBkMode(surface.Context(), TRANSPARENT);
  ::SetTextColor(surface.Context(), ColourRef(style.Colour));
  RECT bounds{0, 0, area.Width, area.Height};
  const std::wstring wide = platform::os::Wide(text);
  ::DrawTextW(surface.Context(), wide.c_str(), static_cast<int>(wide.size()), &bounds,
              DrawFlags(style));
  ::GdiFlush();
  ::SelectObject(surface.Context(), previous);
  ::DeleteObject(font);

  // The system's text drawing leaves the alpha byte of what it draws undefined (mostly 0): every
  // pixel it changed is made opaque.
  for (int y = top; y < bottom; ++y) {
    const uint32_t* drawn = row(surface.Words(), y - area.Top) + (left - area.Left);
    uint32_t* out = targetRow(y) + left;
    for (int x = 0; x < right - left; ++x)
      if (drawn[x] != out[x]) out[x] = drawn[x] | kOpaque;
  }
}

}  // namespace win32window
