// Controls in the framework's manner.
//
// Graphic controls are not windows: they are plain objects with bounds, visibility, enabled state,
// a tag and a name. The form that holds them paints them in creation order and routes the mouse to
// them. Nothing here needs a display, so engine code and the console front end use the same
// objects without a window.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/String.h"

namespace platform {

class TControl;

// Whoever shows a control: told when the control must be drawn again.
class TControlHost {
 public:
  virtual ~TControlHost() = default;
  virtual void ControlChanged(TControl& control) = 0;
};

using TNotifyEvent = std::function<void(TControl* sender)>;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent = std::function<void(TControl* sender, TMouseButton button, int x, int y)>;

class TControl {
 public:
  TControl() = default;
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual void SetBounds(int left, int top, int width, int height);
  void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
  void SetHeight(int height) { SetBounds(left_, top_, width_, height); }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  void SetHost(TControlHost* host) { host_ = host; }
  TControlHost* Host() const { return host_; }
  // Asks the host to draw the control again.
  void Invalidate();

  // The mouse as the form routes it to the control (x, y in the control's coordinates): a press,
  // its release, then Click when the release happened over the control that got the press.
  // The base implementations fire the events of the same name.
  virtual void MouseDown(TMouseButton button, int x, int y);
  virtual void MouseUp(TMouseButton button, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Click();

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 private:
  String name_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  int tag_ = 0;
  TControlHost* host_ = nullptr;
};

// A control that draws itself onto a surface of its own size (straight alpha); its form calls
// Paint and then composes the surface, blending it, at the control's place.
class TGraphicControl : public TControl {
 public:
  virtual void Paint() {}
  // The surface sized to the control; new pixels are transparent.
  TCanvas& Canvas();
  const Pixels& Surface() const { return surface_; }

 private:
  Pixels surface_{0, 0, 0, true};
  TCanvas canvas_{&surface_};
};

enum class TAlignment { LeftJustify, RightJustify, Center };

struct TFont {
  String Name = "Tahoma";
  int Height = -11;    // negative: character height in pixels
  unsigned Color = 0;  // 0xRRGGBB
  bool operator==(const TFont&) const = default;
};

class TLabel : public TGraphicControl {
 public:
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }

 private:
  String caption_;
  TFont font_;
  TAlignment alignment_ = TAlignment::LeftJustify;
};

// The controls a form owns, in creation order: the order they are painted in (bottom to top),
// destroyed from the last to the first. It hosts them, and keeps the control under the pointer
// and the one a press went to.
class TControlOwner : public TControlHost {
 public:
  TControlOwner() = default;
  ~TControlOwner() override;
  TControlOwner(const TControlOwner&) = delete;
  TControlOwner& operator=(const TControlOwner&) = delete;

  // Creates a control owned by the form, on top of the ones created before it.
  template <typename T>
  T* AddControl(const String& name) {
    auto control = std::make_unique<T>();
    T* raw = control.get();
    raw->SetName(name);
    raw->SetHost(this);
    controls_.push_back(std::move(control));
    return raw;
  }
  // The controls in creation order.
  std::vector<TControl*> Controls() const;
  // Destroys every control, from the last to the first.
  void DestroyControls();
  // The visible, enabled control at (x, y) (the form's coordinates), the topmost one; none when
  // the point lies on no such control.
  TControl* ControlAt(int x, int y) const;

 protected:
  // The pointer is over `control` now (none: over no control): the one it left hears of it,
  // then the one it entered.
  void Hover(TControl* control);

  TControl* FHovered = nullptr;
  TControl* FPressed = nullptr;

 private:
  std::vector<std::unique_ptr<TControl>> controls_;
};

}  // namespace platform
