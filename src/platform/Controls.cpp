#include "platform/Controls.h"

#include <algorithm>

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

void TControl::MouseDown(TMouseButton button, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, x, y);
}

void TControl::MouseUp(TMouseButton button, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, x, y);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TCanvas& TGraphicControl::Canvas() {
  const int width = std::max(Width(), 0);
  const int height = std::max(Height(), 0);
  if (surface_.Width != width || surface_.Height != height)
    surface_ = Pixels(width, height, 0, true);
  return canvas_;
}

void TLabel::SetCaption(const String& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  Invalidate();
}

}  // namespace platform
