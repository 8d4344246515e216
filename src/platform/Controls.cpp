/*
 * Keeps the state of controls and routes mouse events to their handlers. A change that shows calls
 * Invalidate, which passes the control to its host, if it has one. TControlOwner owns the
 * controls, finds the one under a point and tracks the hovered one, whose enter and leave events
 * it sends.
 */
#include "platform/Controls.h"

#include <algorithm>
#include <utility>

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

// A size change replaces the surface and loses its drawing; at an unchanged size the old pixels
// remain. The assignment keeps surface_ at the same address, which canvas_ points to.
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

TControlOwner::~TControlOwner() {
  DestroyControls();
}

std::vector<TControl*> TControlOwner::Controls() const {
  std::vector<TControl*> controls;
  controls.reserve(controls_.size());
  for (const auto& c : controls_) controls.push_back(c.get());
  return controls;
}

void TControlOwner::DestroyControls() {
  while (!controls_.empty()) {
    // The hover and press pointers are cleared before the control dies, so neither is left
    // dangling.
    const TControl* control = controls_.back().get();
    if (FHovered == control) FHovered = nullptr;
    if (FPressed == control) FPressed = nullptr;
    controls_.pop_back();
  }
}

TControl* TControlOwner::ControlAt(int x, int y) const {
  // Later controls are painted on top, so the search runs backwards.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = it->get();
    const TRect b = c->BoundsRect();
    if (c->Visible() && c->Enabled() && x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom)
      return c;
  }
  return nullptr;
}

void TControlOwner::Hover(TControl* control) {
  if (control == FHovered) return;
  // FHovered changes before the events fire, so a handler that reads it sees the new control.
  TControl* previous = std::exchange(FHovered, control);
  if (previous) previous->MouseLeave();
  if (control) control->MouseEnter();
}

}  // namespace platform
