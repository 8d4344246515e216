// The launcher's window front end on Win32.
#pragma once

#include "platform/MessageBox.h"

namespace win32window {

// How a window start-up that failed ends, after its box.
constexpr int kStartupFailed = 1;

// Routes the update run's main-thread calls and every message box into this thread's message
// loop, and makes the framework's timers tick on system timers there: the calling thread becomes
// the main thread. Undone when the object goes.
class WindowThread {
 public:
  WindowThread();
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

 private:
  platform::MessageBoxHandler previous_boxes_;
};

// Runs the start-up of the background and the foreground window, then the message loop until the
// application ends. Returns 0, or kStartupFailed when the start-up raised an error (shown first
// with the standard exception display).
int RunWindow();

}  // namespace win32window
