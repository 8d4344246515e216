// Small synthetic images for the skin tests.
#pragma once

#include <QColor>
#include <QImage>
#include <string>

#include "platform/Graphics.h"

namespace skintest {

inline QImage Solid(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

inline platform::TPngImage Png(const QImage& image) {
  platform::TPngImage png;
  png.SetImage(image);
  return png;
}

}  // namespace skintest
