// Progress on the taskbar button of a window, through the shell's ITaskbarList3. Where the shell
// has no such interface, nothing is shown and nothing fails.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "engine/RunObserver.h"
#include "win32window/Com.h"

struct ITaskbarList3;

namespace win32window {

class TaskbarProgress {
 public:
  using State = engine::TaskbarState;

  // For the taskbar button of `window` (the window that has one).
  explicit TaskbarProgress(HWND window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // Whether the shell gave its taskbar interface.
  bool Available() const { return static_cast<bool>(list_); }

  // Each returns whether the shell took the call: false without the interface.
  bool SetProgressState(State state);
  // `completed` of `total`; values below 0 count as 0 and `completed` at most `total`.
  bool SetProgressValue(int64_t completed, int64_t total);

 private:
  ComScope com_;
  HWND window_;
  ComPtr<ITaskbarList3> list_;
};

// The taskbar's progress flag for an engine state.
int TaskbarFlag(engine::TaskbarState state);

}  // namespace win32window
