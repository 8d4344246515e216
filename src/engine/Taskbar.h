// Progress shown on the application's taskbar entry, when the desktop offers one.
#pragma once

#include <cstdint>

namespace engine {

class TaskbarProgress {
 public:
  enum class State { NoProgress, Normal };
  virtual ~TaskbarProgress() = default;
  virtual void SetProgressState(State state) = 0;
  virtual void SetProgressValue(int64_t completed, int64_t total) = 0;
};

}  // namespace engine
