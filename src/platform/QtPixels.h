// The core's pixel buffers as Qt images and back, for the code that paints with Qt (the window,
// the artwork tool and their tests). Nothing below the front ends uses this.
#pragma once

#include <QImage>

#include "platform/Pixels.h"

namespace platform {

// A copy of `pixels`: 32-bit ARGB, premultiplied when they are.
QImage ToQImage(const Pixels& pixels);
// `pixels` seen as a Qt image without a copy: valid only while they live unchanged.
QImage ViewAsQImage(const Pixels& pixels);
// Any Qt image as straight-alpha pixels; they carry transparency when it has an alpha channel.
Pixels FromQImage(const QImage& image);

}  // namespace platform
