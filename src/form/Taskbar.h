// Progress shown on the application's taskbar entry, when the desktop offers one.
#pragma once

#include <cstdint>

#include "engine/RunObserver.h"

namespace form {

class TaskbarProgress {
 public:
  using State = engine::TaskbarState;
  virtual ~TaskbarProgress() = default;
  virtual void SetProgressState(State state) = 0;
  virtual void SetProgressValue(int64_t completed, int64_t total) = 0;
};

}  // namespace form
