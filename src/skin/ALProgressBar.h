// The skinned progress bar: range and position are signed 64-bit.
#pragma once

#include <cstdint>

#include "platform/Controls.h"

namespace skin {

class TALProgressBar : public platform::TGraphicControl {
 public:
  int64_t Min() const { return min_; }
  int64_t Max() const { return max_; }
  int64_t Position() const { return position_; }
  void SetMin(int64_t value);
  void SetMax(int64_t value);
  void SetPosition(int64_t value);

  // Composes the bar; every setter calls it at once.
  virtual void Paint();

 private:
  int64_t min_ = 0;
  int64_t max_ = 100;
  int64_t position_ = 0;
};

}  // namespace skin
