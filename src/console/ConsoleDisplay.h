// An update run shown in a terminal: the status line, size and speed texts and two bars drawn
// from the values the run publishes, as one status area redrawn in place, or plain lines when the
// output is not a terminal. Message boxes are printed with their caption.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

#include "engine/RunObserver.h"
#include "platform/MessageBox.h"

namespace console {

using platform::String;

// A bar: position of maximum.
struct Bar {
  int64_t position = 0;
  int64_t max = 100;
};

// What the terminal shows of a run, as a window would show it in its controls.
struct Shown {
  String status;
  String size, speed;
  bool sizeVisible = true, speedVisible = true;
  Bar file, total;
};

class ConsoleDisplay : public engine::RunObserver {
 public:
  ConsoleDisplay(FILE* out, bool terminal);

  void ShowDisplay(const engine::DisplayUpdate& update) override;
  void ShowCheckPosition(int64_t position) override;
  // A terminal has neither buttons nor a taskbar entry.
  void EnableButtons(bool) override {}
  void SetTaskbarState(engine::TaskbarState) override {}
  // Prints a message box (any thread).
  void ShowMessage(const engine::MessageRequest& message) override;
  void ShowMessage(const String& text, const String& caption, platform::MessageIcon icon);
  // Prints one line of its own (any thread).
  void ShowLine(const String& text);
  // Draws the final state and leaves the cursor below it.
  void Finish();

  // "[#######-------------]  35%"
  static std::string BarText(int64_t position, int64_t max, int width);

 private:
  // Caller holds the mutex for these three.
  template <typename T>
  void SetAndShow(T& field, const T& value);
  void SetBar(int64_t& field, int64_t value);
  // The state has changed.
  void Changed();
  void Redraw();
  void ClearArea();
  std::string StatusLine() const;

  Shown shown_;
  FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  int drawn_lines_ = 0;
  String last_status_;
  std::string last_figures_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace console
