#include "skin/ALProgressBar.h"

namespace skin {

void TALProgressBar::SetMin(int64_t value) {
  min_ = value;
  Paint();
}

void TALProgressBar::SetMax(int64_t value) {
  max_ = value;
  Paint();
}

void TALProgressBar::SetPosition(int64_t value) {
  position_ = value;
  Paint();
}

void TALProgressBar::Paint() {
  Invalidate();
}

}  // namespace skin
