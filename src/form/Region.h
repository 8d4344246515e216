// The foreground window's shape and drag areas, computed once from its controls, and the shape
// of a layered window's picture. Each window turns a region into its own kind (a QRegion, a
// system region).
#pragma once

#include <vector>

#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "platform/Pixels.h"

namespace form {

// A region as disjoint rectangles: bands from the top down, each band's rectangles left to right
// and as tall as the band. Rows whose runs are the same share one band.
using Region = std::vector<platform::TRect>;

// `extra` (the news panel's place) plus the rectangle of every visible control except `skip`, in
// their order; a button whose shown picture is a PNG with an alpha channel then loses the pixels
// of its rectangle where that picture's alpha is 0 (a control after it may cover them again).
Region WindowRegion(const std::vector<platform::TControl*>& controls,
                    const platform::TControl* skip, const platform::TRect& extra);

// The pixels of `picture` whose alpha is not 0: where a layered window takes the mouse.
Region OpaqueRegion(const platform::Pixels& picture);

// Whether `region` holds the pixel (x, y).
bool Contains(const Region& region, int x, int y);

// An 8-bit mask of the form's size: black, with the rectangle of every visible control that has
// a non-zero Tag and is not a button filled white.
void BuildDragMask(platform::TBitmap& mask, int width, int height,
                   const std::vector<platform::TControl*>& controls);

// Whether the mask is not black at (x, y); outside the mask it is black.
bool IsDragArea(const platform::TBitmap& mask, int x, int y);

}  // namespace form
