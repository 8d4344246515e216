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
  TCanvas& canvas = Canvas();
  canvas.Clear();
  if (const TGraphic* graphic = picture_.Graphic()) canvas.Draw(0, 0, *graphic);
}

void TImage::PictureChanged() {
  if (auto_size_ && picture_.Width() > 0 && picture_.Height() > 0)
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

}  // namespace platform
