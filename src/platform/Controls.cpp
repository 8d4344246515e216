#include "platform/Controls.h"

namespace platform {

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Invalidate();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Invalidate();
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Invalidate();
}

void TControl::Invalidate() {
  if (host_) host_->ControlChanged(*this);
}

void TLabel::SetCaption(const String& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Invalidate();
}

}  // namespace platform
