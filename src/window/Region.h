// The foreground window's shape and drag areas, computed once from its controls.
#pragma once

#include <QRect>
#include <QRegion>
#include <vector>

#include "platform/Controls.h"
#include "platform/Graphics.h"

namespace window {

// `extra` (the news panel's place) plus the rectangle of every visible control except `skip`; a
// button whose shown picture is a PNG with an alpha channel loses the pixels of its rectangle
// where that picture's alpha is 0.
QRegion WindowRegion(const std::vector<platform::TControl*>& controls,
                     const platform::TControl* skip, const QRect& extra);

// The pixels of `picture` whose alpha is not 0: where a layered window takes the mouse.
QRegion OpaqueRegion(const QImage& picture);

// An 8-bit mask of the form's size: black, with the rectangle of every visible control that has
// a non-zero Tag and is not a button filled white.
void BuildDragMask(platform::TBitmap& mask, int width, int height,
                   const std::vector<platform::TControl*>& controls);

// Whether the mask is not black at (x, y); outside the mask it is black.
bool IsDragArea(const platform::TBitmap& mask, int x, int y);

}  // namespace window
