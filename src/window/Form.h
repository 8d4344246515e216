// The framework's form on a Qt top-level widget.
//
// A form owns its graphic controls (platform::TControlOwner), paints them in creation order (bottom
// to top) and routes the mouse to them: enter and leave, down, up and click. The two messages a
// form may handle itself, WM_NCHITTEST and WM_MOVE, reach it through Dispatch: a hit test on every
// press of the left button (an answer of HTCAPTION starts a system move of the window instead of a
// click), and a move message for every move of the window.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "form/Messages.h"
#include "form/Region.h"
#include "platform/Controls.h"

namespace window {

// The framework's panel: a plain child window with a caption.
class TPanel : public QWidget {
 public:
  using QWidget::QWidget;
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }

 private:
  QString caption_;
};

// Whether the platform lets a program place its own windows. Where it does not (a Wayland
// session without XWayland), two windows could not be kept one on top of the other, so a form
// with an owner is composed into its owner's window instead.
bool WindowsCanBePlaced();

class TForm : public QWidget, public platform::TControlOwner {
 public:
  // A frameless top-level window; with an owner it stays above it and leaves the taskbar to it.
  // Where windows cannot be placed, a form with an owner lies over the whole of the owner's
  // window as a part of it.
  explicit TForm(QWidget* owner = nullptr);
  ~TForm() override;

  // What the form paints under its controls. With TransparentColor, pixels of exactly
  // TransparentColorValue become transparent (to the eye: the window is translucent).
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);
  bool TransparentColor() const { return FTransparentColor; }
  QColor TransparentColorValue() const { return FTransparentColorValue; }
  void SetTransparentColor(bool on, const QColor& value);

  // The layered window: the window shows `premultiplied` (32-bit, alpha premultiplied) as it is,
  // per-pixel translucent, instead of painting its controls.
  void UpdateLayeredWindow(const QImage& premultiplied);
  const QImage& LayeredPicture() const { return FLayered; }

  // Reading direction of the labels' texts.
  Qt::LayoutDirection LabelDirection() const { return FLabelDirection; }
  void SetLabelDirection(Qt::LayoutDirection direction);

  // The window's top-left corner and size on the screen (a composed form's own part of its
  // owner's window).
  bool GetWindowRect(QRect& rect) const;
  // Moves the window's top-left corner (no size change); nothing for a form composed into its
  // owner's window, which moves with it.
  void SetWindowPos(int left, int top);
  // Centres the window on its screen (a composed form stays where it is in its owner).
  void CenterOnScreen();

  // Message handling: the default answers a hit test with HTCLIENT and does nothing else.
  virtual void Dispatch(form::TMessage& message);

  void ControlChanged(platform::TControl& control) override;

  // The form's picture as painted now (controls composed over Color, colour key applied).
  QImage Render() const;
  using TControlOwner::ControlAt;
  // The visible, enabled control at `point` (client coordinates), the topmost one; none when the
  // point lies on no such control.
  platform::TControl* ControlAt(const QPoint& point) const {
    return ControlAt(point.x(), point.y());
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // Paints the part of the form at `origin` the size of `image` into it.
  void RenderInto(QImage& image, const QPoint& origin) const;
  QColor FColor = QColor(240, 240, 240);
  bool FTransparentColor = false;
  QImage FLayered;
  Qt::LayoutDirection FLabelDirection = Qt::LeftToRight;
  QColor FTransparentColorValue = QColor(240, 240, 240);
  // Where SetWindowPos last put the window: the move it causes is not reported again.
  std::optional<QPoint> FPlacedAt;
};

// The region as Qt keeps one.
QRegion ToQRegion(const form::Region& region);

// Draws a label's caption with its font, colour and alignment into `rect`.
void DrawLabel(QPainter& painter, const platform::TLabel& label, const QRect& rect,
               Qt::LayoutDirection direction);

}  // namespace window
