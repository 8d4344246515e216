// The framework's image control: a graphic control that shows a picture.
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

namespace platform {

class TImage : public TGraphicControl {
 public:
  TImage();

  // The shown picture. With AutoSize, a change of it gives the control the picture's size.
  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool autoSize);

  // The picture at the control's top-left corner, blended over a transparent surface. The surface
  // keeps it: while neither the picture nor the size changes, it is not drawn again.
  void Paint() override;

 private:
  void PictureChanged();

  TPicture picture_;
  bool auto_size_ = false;
  bool painted_ = false;
};

}  // namespace platform
