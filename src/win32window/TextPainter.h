// A label's caption drawn into a 32-bit picture with the system's text drawing (DrawTextW).
#pragma once

#include <cstdint>
#include <string>

#include "win32window/Geometry.h"

namespace win32window {

enum class Alignment { Left, Right, Centre };
enum class ReadingOrder { LeftToRight, RightToLeft };

struct TextStyle {
  std::string Face;
  // Negative: the characters' height in pixels; positive: the cell height (the framework's
  // convention).
  int Height = -11;
  uint32_t Colour = 0;  // 0xRRGGBB
  Alignment Align = Alignment::Left;
  ReadingOrder Reading = ReadingOrder::LeftToRight;
};

// Draws `text` (UTF-8; several lines where it holds line breaks, "&" as itself) into `area` of
// `target`, clipped to the area and to the picture, over what is there. Pixels the text touches
// become opaque; every other pixel keeps its value. Right-to-left reading lays the text out in
// that order and, as a right-to-left control does, mirrors the alignment: Left puts it at the
// area's right edge, Right at its left edge. Raises platform::Exception when the system cannot
// make the drawing surface.
void PaintText(PictureBuffer target, const Rect& area, const std::string& text,
               const TextStyle& style);

}  // namespace win32window
