// The skinned progress bar: a background, a bar revealed in proportion to the progress, a peak
// marker at the moving edge and a decoration on top, composed in a 24-bit buffer. Range and
// position are signed 64-bit and stored as given.
#pragma once

#include <cstdint>

#include "platform/Controls.h"
#include "platform/Graphics.h"

namespace skin {

enum TProgressDirection : int {
  pdLeftToRight = 0,
  pdRightToLeft = 1,
  pdBottomToTop = 2,
  pdTopToBottom = 3,
};

class TALProgressBar : public platform::TGraphicControl {
 public:
  TALProgressBar();

  int64_t Min() const { return min_; }
  int64_t Max() const { return max_; }
  int64_t Position() const { return position_; }
  void SetMin(int64_t value);
  void SetMax(int64_t value);
  void SetPosition(int64_t value);

  TProgressDirection Direction() const { return FDirection; }
  // Values above 3 are stored and fill like pdBottomToTop.
  void SetProgressDirection(TProgressDirection value);

  // The image objects themselves: loading into them keeps their transparency and neither resizes
  // nor paints the control.
  platform::TPngImage* Background() { return &FBackground; }
  platform::TPngImage* Bar() { return &FBar; }
  platform::TPngImage* Peak() { return &FPeak; }
  platform::TPngImage* Decoration() { return &FDecoration; }
  // Copies without transparency and takes the background's size.
  void SetBackground(const platform::TPngImage* value);
  // Copies without transparency.
  void SetBar(const platform::TPngImage* value);
  void SetPeak(const platform::TPngImage* value);
  void SetDecoration(const platform::TPngImage* value);

  int PeakOffsetX() const { return FPeakOffsetX; }
  int PeakOffsetY() const { return FPeakOffsetY; }
  int DecorationOffsetX() const { return FDecorationOffsetX; }
  int DecorationOffsetY() const { return FDecorationOffsetY; }
  void SetPeakX(int value);
  void SetPeakY(int value);
  void SetDecorX(int value);
  void SetDecorY(int value);

  // Composes the bar in the buffer and copies it onto the control's canvas. Every setter calls
  // it at once and then tells the host, so the new state shows when the setter returns.
  void Paint() override;

 private:
  // What a paint at `position` shows, as far as the position decides it.
  struct Picture {
    int width = -1, height = -1;
    int fill = -1;  // -1: no fill drawn
    bool peak = false;
    bool operator==(const Picture&) const = default;
  };
  Picture PictureFor(int64_t position) const;

  void PaintNow();
  // Length of the fill at `position` along the direction, `extent` the control's extent along it.
  int FillLength(int64_t position, int64_t extent) const;
  platform::TRect FillArea(int fill) const;
  platform::TRect PeakRect(int fill) const;

  int64_t min_ = 0;
  int64_t max_ = 100;
  int64_t position_ = 0;
  TProgressDirection FDirection = pdLeftToRight;
  platform::TPngImage FBackground, FBar, FPeak, FDecoration;
  int FPeakOffsetX = 0, FPeakOffsetY = 0;
  int FDecorationOffsetX = 0, FDecorationOffsetY = 0;
  platform::TBitmap FBuffer{platform::TPixelFormat::pf24bit};
  Picture painted_;  // of the last paint
};

}  // namespace skin
