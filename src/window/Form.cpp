/*
 * Puts a form on screen as a Qt widget and turns Qt's mouse and move events into control calls and
 * form messages. Both paintEvent and Render draw through RenderInto, which shows the layered
 * picture if there is one and the controls otherwise. FPressed links a press to its release and
 * holds back hover changes in between. FPlacedAt links SetWindowPos to the moveEvent it causes, so
 * that a move made by the program is not reported as a new one.
 */
#include "window/Form.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextOption>
#include <QWindow>

#include "platform/QtPixels.h"

namespace window {

using form::HtCaption;
using form::HtClient;
using form::PointToLParam;
using form::TMessage;
using form::WmMove;
using form::WmNcHitTest;
using platform::TControl;
using platform::TGraphicControl;
using platform::TLabel;

namespace {

QRect BoundsOf(const TControl& control) {
  return QRect(control.Left(), control.Top(), control.Width(), control.Height());
}

// Buttons other than right and middle are passed on as left, but mouseReleaseEvent clicks only for
// Qt's own left button.
platform::TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return platform::TMouseButton::mbRight;
    case Qt::MiddleButton:
      return platform::TMouseButton::mbMiddle;
    default:
      return platform::TMouseButton::mbLeft;
  }
}

Qt::Alignment AlignmentOf(platform::TAlignment alignment) {
  switch (alignment) {
    case platform::TAlignment::RightJustify:
      return Qt::AlignRight;
    case platform::TAlignment::Center:
      return Qt::AlignHCenter;
    case platform::TAlignment::LeftJustify:
      break;
  }
  return Qt::AlignLeft;
}

// Pixels of exactly `key` become fully transparent.
void ApplyColorKey(QImage& image, QRgb key) {
  // The comparison includes the alpha byte. Pixels where a label's smoothed edge has blended with
  // the key colour differ from it and stay.
  for (int y = 0; y < image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (row[x] == key) row[x] = 0;
  }
}

// Qt::Widget is 0: returned alone it makes the form a child inside its owner, while in the last
// line it adds nothing for a form without owner. Qt::Tool keeps an owned window above its owner.
Qt::WindowFlags FlagsFor(const QWidget* owner) {
  if (owner && !WindowsCanBePlaced()) return Qt::Widget;
  return Qt::Window | Qt::FramelessWindowHint | (owner ? Qt::Tool : Qt::Widget);
}

}  // namespace

QRegion ToQRegion(const form::Region& region) {
  std::vector<QRect> rects;
  rects.reserve(region.size());
  for (const platform::TRect& r : region) rects.emplace_back(r.Left, r.Top, r.Width(), r.Height());
  // The form's bands are the order and shape QRegion keeps.
  QRegion result;
  // setRects neither sorts nor merges, so rectangles out of order or overlapping would give a
  // broken region.
  result.setRects(rects.data(), static_cast<int>(rects.size()));
  return result;
}

// The prefix test also covers names such as wayland-egl. Under XWayland with the xcb plugin the
// answer is true.
bool WindowsCanBePlaced() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void DrawLabel(QPainter& painter, const TLabel& label, const QRect& rect,
               Qt::LayoutDirection direction) {
  if (label.Caption().empty()) return;
  const platform::TFont& font = label.Font();
  QFont qfont(QString::fromStdString(font.Name));
  // Heights of -13 and 13 both give 13 pixels; 0 falls back to 11, since setPixelSize needs a
  // positive size.
  qfont.setPixelSize(font.Height < 0 ? -font.Height : (font.Height > 0 ? font.Height : 11));
  qfont.setHintingPreference(QFont::PreferFullHinting);
  // The painter is shared with the controls drawn afterwards, so the clip, font and pen set here
  // must be undone.
  painter.save();
  painter.setClipRect(rect);
  painter.setFont(qfont);
  painter.setPen(QColor((font.Color >> 16) & 0xFF, (font.Color >> 8) & 0xFF, font.Color & 0xFF));
  // Right-to-left direction swaps left and right and leaves centred text alone: a left-justified
  // caption then sits at the right edge.
  QTextOption option(QStyle::visualAlignment(direction, AlignmentOf(label.Alignment())) |
                     Qt::AlignTop);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::NoWrap);
  painter.drawText(QRectF(rect), QString::fromStdString(label.Caption()), option);
  painter.restore();
}

TForm::TForm(QWidget* owner) : QWidget(owner, FlagsFor(owner)) {
  // Without tracking, moves would arrive only while a button is held, and mouseMoveEvent could not
  // update the hover.
  setMouseTracking(true);
}

TForm::~TForm() {
  DestroyControls();
}

void TForm::SetColor(const QColor& color) {
  FColor = color;
  update();
}

void TForm::SetTransparentColor(bool on, const QColor& value) {
  FTransparentColor = on;
  FTransparentColorValue = value;
  // Switching the colour key off must not take the translucency from a form that shows a layered
  // picture.
  setAttribute(Qt::WA_TranslucentBackground, on || !FLayered.isNull());
  update();
}

void TForm::UpdateLayeredWindow(const QImage& premultiplied) {
  FLayered = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  setAttribute(Qt::WA_TranslucentBackground, true);
  // Fully transparent pixels let the mouse through to whatever lies below.
  setMask(ToQRegion(form::OpaqueRegion(platform::FromQImage(FLayered))));
  update();
}

void TForm::SetLabelDirection(Qt::LayoutDirection direction) {
  FLabelDirection = direction;
  update();
}

bool TForm::GetWindowRect(QRect& rect) const {
  rect = isWindow() ? geometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
  return true;
}

void TForm::SetWindowPos(int left, int top) {
  // Moving to the current position causes no moveEvent. FPlacedAt would then stay set and could
  // swallow a later, genuine move to that point.
  if (!isWindow() || pos() == QPoint(left, top)) return;
  // Set before move(), which can deliver the moveEvent before it returns.
  FPlacedAt = QPoint(left, top);
  move(left, top);
}

void TForm::CenterOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !isWindow()) return;
  const QRect area = screen->geometry();
  // An 800 by 600 form on a 1920 by 1080 screen goes to 560, 240. FPlacedAt is not set, so this
  // move is dispatched as WmMove.
  move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TForm::Dispatch(TMessage& message) {
  if (message.Msg == WmNcHitTest) message.Result = HtClient;
}

void TForm::ControlChanged(TControl& control) {
  if (control.Width() > 0 && control.Height() > 0) update(BoundsOf(control));
}

void TForm::RenderInto(QImage& image, const QPoint& origin) const {
  const QRect area(origin, image.size());
  QPainter painter(&image);
  // Drawing below uses form coordinates: with origin 100, 50, a control at 120, 60 lands at 20, 10
  // in the image.
  painter.translate(-origin);
  // The callers pass an image with uninitialised pixels, so the background has to replace them,
  // not blend with them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (!FLayered.isNull()) {
    painter.fillRect(area, Qt::transparent);
    painter.drawImage(0, 0, FLayered);
    // A layered picture skips the controls and the colour key alike.
    return;
  }
  painter.fillRect(area, FColor);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (TControl* c : Controls()) {
    if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    const QRect bounds = BoundsOf(*c);
    if (!bounds.intersects(area)) continue;
    if (const auto* label = dynamic_cast<const TLabel*>(c)) {
      DrawLabel(painter, *label, bounds, FLabelDirection);
    } else if (auto* graphic = dynamic_cast<TGraphicControl*>(c)) {
      // Paint brings the control's surface up to date before it is copied.
      graphic->Paint();
      painter.drawImage(bounds.topLeft(), platform::ViewAsQImage(graphic->Surface()));
    }
  }
  // The painter must finish with the image before ApplyColorKey writes to its pixels directly.
  painter.end();
  if (FTransparentColor) ApplyColorKey(image, FTransparentColorValue.rgba());
}

QImage TForm::Render() const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  RenderInto(image, QPoint(0, 0));
  return image;
}

void TForm::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  // Only the part that needs repainting is composed, with its corner as the origin.
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  RenderInto(image, area.topLeft());
  QPainter painter(this);
  // A window's pixels replace what was there; a form composed into its owner's window lies over
  // the owner's picture.
  if (isWindow()) painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(area.topLeft(), image);
}

void TForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint global = event->globalPosition().toPoint();
    // The hit test takes screen coordinates, whereas ControlAt below takes client coordinates.
    TMessage hitTest{WmNcHitTest, 0, PointToLParam(global.x(), global.y()), 0};
    Dispatch(hitTest);
    if (hitTest.Result == HtCaption) {
      // window() is the owner's window for a composed form, so dragging the form moves the whole
      // window. FPressed stays unset, and no click follows.
      if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
      return;
    }
    if (hitTest.Result != HtClient) return;
  }
  TControl* control = ControlAt(event->position().toPoint());
  if (!control) return;
  FPressed = control;
  control->MouseDown(ButtonOf(event->button()), event->position().toPoint().x() - control->Left(),
                     event->position().toPoint().y() - control->Top());
}

// While a button is held the hover stays put; mouseReleaseEvent brings it up to date.
void TForm::mouseMoveEvent(QMouseEvent* event) {
  if (!FPressed) Hover(ControlAt(event->position().toPoint()));
}

void TForm::mouseReleaseEvent(QMouseEvent* event) {
  TControl* control = FPressed;
  // Cleared before the handlers run, so the press is already over when MouseUp or Click is called.
  FPressed = nullptr;
  if (!control) return;
  const QPoint point = event->position().toPoint();
  control->MouseUp(ButtonOf(event->button()), point.x() - control->Left(),
                   point.y() - control->Top());
  // Tested after MouseUp, so a control that hides or disables itself there gets no click.
  // Releasing outside the pressed control also cancels it.
  if (control->Visible() && control->Enabled() && BoundsOf(*control).contains(point) &&
      event->button() == Qt::LeftButton) {
    control->Click();
  }
  Hover(ControlAt(point));
}

void TForm::leaveEvent(QEvent*) {
  if (!FPressed) Hover(nullptr);
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // After SetWindowPos(300, 200), the event for 300, 200 is swallowed once and a following one for
  // 310, 200 is dispatched. An event for another position is reported and leaves FPlacedAt
  // waiting.
  if (FPlacedAt && *FPlacedAt == event->pos()) {
    // The partner put us here to follow it: telling it again would only repeat its own move.
    FPlacedAt.reset();
    return;
  }
  TMessage move{WmMove, 0, PointToLParam(event->pos().x(), event->pos().y()), 0};
  Dispatch(move);
}

}  // namespace window
