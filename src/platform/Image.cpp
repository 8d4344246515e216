/*
 * Draws a picture onto a control's surface and keeps the result until a change clears painted_ or
 * the surface no longer matches the control's size.
 */
#include "platform/Image.h"

namespace platform {

TImage::TImage() {
  picture_.OnChange = [this](TPicture*) { PictureChanged(); };
}

void TImage::SetAutoSize(bool autoSize) {
  auto_size_ = autoSize;
  if (auto_size_) PictureChanged();
}

void TImage::Paint() {
  const bool sized = Surface().Width == Width() && Surface().Height == Height();
  if (painted_ && sized) return;
  TCanvas& canvas = Canvas();
  canvas.Clear();
  if (const TGraphic* graphic = picture_.Graphic()) canvas.Draw(0, 0, *graphic);
  painted_ = true;
}

void TImage::PictureChanged() {
  painted_ = false;
  // An empty picture leaves the control's bounds as they are.
  if (auto_size_ && picture_.Width() > 0 && picture_.Height() > 0)
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

}  // namespace platform
