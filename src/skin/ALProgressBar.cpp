/*
 * Draws a progress bar in layers: the background, the uncovered part of the bar image, the peak
 * image at the fill's edge, then the decoration. Paint composes them in FBuffer and copies the
 * result to the control's canvas. Setters store their value and repaint, but SetPosition first
 * compares the picture the new position would give with painted_, which Paint records. FillLength
 * turns a position into pixels, and FillArea and PeakRect place those pixels for the current
 * direction.
 */
#include "skin/ALProgressBar.h"

#include <limits>

namespace skin {

namespace {

using platform::Rect;
using platform::TRect;

bool Horizontal(TProgressDirection direction) {
  return direction == pdLeftToRight || direction == pdRightToLeft;
}

// Two's complement arithmetic without undefined behaviour: a range or product too large for 64
// bits wraps as the machine would, and the one quotient that traps (minimum / -1) wraps too.
int64_t WrappingSubtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t WrappingMultiply(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The divisor can really be -1: a range from the lowest to the highest 64-bit value wraps to it.
int64_t WrappingDivide(int64_t a, int64_t b) {
  if (a == std::numeric_limits<int64_t>::min() && b == -1) return a;
  return a / b;
}

}  // namespace

TALProgressBar::TALProgressBar() {
  SetBounds(0, 0, 200, 20);
}

void TALProgressBar::SetMin(int64_t value) {
  min_ = value;
  PaintNow();
}

void TALProgressBar::SetMax(int64_t value) {
  max_ = value;
  PaintNow();
}

void TALProgressBar::SetPosition(int64_t value) {
  // Stored before the early return, so that a later repaint for another reason uses the newest
  // position.
  position_ = value;
  // Most steps of a download move the fill by less than a pixel: the picture stays as it is.
  if (PictureFor(value) == painted_) return;
  PaintNow();
}

// Holds what position alone can change, plus the size, so a resized control never matches the old
// picture. Its conditions must stay in step with those in Paint, or SetPosition would skip a
// repaint that is needed.
TALProgressBar::Picture TALProgressBar::PictureFor(int64_t position) const {
  Picture picture{Width(), Height()};
  if (position > min_ && max_ > min_) {
    picture.fill = FillLength(position, Horizontal(FDirection) ? picture.width : picture.height);
    picture.peak = !FPeak.Empty() && position < max_;
  }
  return picture;
}

void TALProgressBar::SetProgressDirection(TProgressDirection value) {
  FDirection = value;
  PaintNow();
}

void TALProgressBar::SetBackground(const platform::TPngImage* value) {
  FBackground = *value;
  FBackground.RemoveTransparency();
  // The control takes the size of its background, which also sets the length the fill is measured
  // against.
  SetBounds(Left(), Top(), FBackground.Width(), FBackground.Height());
  PaintNow();
}

void TALProgressBar::SetBar(const platform::TPngImage* value) {
  FBar = *value;
  FBar.RemoveTransparency();
  PaintNow();
}

void TALProgressBar::SetPeak(const platform::TPngImage* value) {
  FPeak = *value;
  PaintNow();
}

void TALProgressBar::SetDecoration(const platform::TPngImage* value) {
  FDecoration = *value;
  PaintNow();
}

void TALProgressBar::SetPeakX(int value) {
  FPeakOffsetX = value;
  PaintNow();
}

void TALProgressBar::SetPeakY(int value) {
  FPeakOffsetY = value;
  PaintNow();
}

void TALProgressBar::SetDecorX(int value) {
  FDecorationOffsetX = value;
  PaintNow();
}

void TALProgressBar::SetDecorY(int value) {
  FDecorationOffsetY = value;
  PaintNow();
}

void TALProgressBar::PaintNow() {
  Paint();
  Invalidate();
}

void TALProgressBar::Paint() {
  TGraphicControl::Paint();
  const int w = Width();
  const int h = Height();
  FBuffer.SetSize(w, h);
  platform::TCanvas& buffer = FBuffer.Canvas();
  buffer.Draw(0, 0, FBackground);

  painted_ = PictureFor(position_);
  if (position_ > min_ && max_ > min_) {
    const int fill = painted_.fill;
    // The same rectangle serves as source and target, so the bar image is uncovered in place and
    // neither slides nor stretches.
    const TRect area = FillArea(fill);
    // A negative length (only from a range that overflows 64 bits) reveals nothing.
    if (area.Width() > 0 && area.Height() > 0) buffer.CopyRect(area, FBar.Canvas(), area);
    if (!FPeak.Empty() && position_ < max_) buffer.StretchDraw(PeakRect(fill), FPeak);
  }

  if (!FDecoration.Empty())
    buffer.StretchDraw(
        Rect(FDecorationOffsetX, FDecorationOffsetY, FDecoration.Width() + FDecorationOffsetX,
             FDecoration.Height() + FDecorationOffsetY),
        FDecoration);

  // The canvas receives the finished picture in one copy, so the layers aren't seen building up.
  Canvas().CopyRect(Rect(0, 0, w, h), buffer, Rect(0, 0, w, h));
}

// Needs max_ above min_, which both callers check, since equal values would divide by zero.
// Multiplying comes first because dividing first would give 0 for positions short of the maximum.
// With a range of 0 to 1000 and an extent of 200, position 333 gives 66600 / 1000 = 66, and 334
// gives 66 too, so that step needs no repaint. Position 1500 gives 300 and is cut to 200.
int TALProgressBar::FillLength(int64_t position, int64_t extent) const {
  const int64_t quotient = WrappingDivide(
      WrappingMultiply(WrappingSubtract(position, min_), extent), WrappingSubtract(max_, min_));
  const auto fill = static_cast<int32_t>(static_cast<uint32_t>(quotient));
  return fill > extent ? static_cast<int>(extent) : fill;
}

TRect TALProgressBar::FillArea(int fill) const {
  const int w = Width();
  const int h = Height();
  switch (FDirection) {
    case pdLeftToRight:
      return Rect(0, 0, fill, h);
    case pdRightToLeft:
      // The fill grows from the far edge: a width of 200 and a fill of 50 cover 150 to 200.
      return Rect(w - fill, 0, w, h);
    case pdTopToBottom:
      return Rect(0, 0, w, fill);
    default:
      return Rect(0, h - fill, w, h);
  }
}

// Centres the peak on the fill's moving edge and across the bar, then adds the offsets. Halves are
// rounded down along the direction of travel, so a peak 7 pixels long gets 3 on each side and is
// drawn 6 long.
TRect TALProgressBar::PeakRect(int fill) const {
  const int w = Width();
  const int h = Height();
  const int pw = FPeak.Width();
  const int ph = FPeak.Height();
  const int px = FPeakOffsetX;
  const int py = FPeakOffsetY;
  switch (FDirection) {
    case pdLeftToRight:
      return Rect(fill - pw / 2 + px, (h - ph) / 2 + py, fill + pw / 2 + px, (ph + h) / 2 + py);
    case pdRightToLeft:
      return Rect((w - fill) - pw / 2 + px, (h - ph) / 2 + py, (w - fill) + pw / 2 + px,
                  (ph + h) / 2 + py);
    case pdTopToBottom:
      return Rect((w - pw) / 2 + px, fill - ph / 2 + py, (pw + w) / 2 + px, fill + ph / 2 + py);
    default:
      return Rect((w - pw) / 2 + px, (h - fill) - ph / 2 + py, (pw + w) / 2 + px,
                  (h - fill) + ph / 2 + py);
  }
}

}  // namespace skin
