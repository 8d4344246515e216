// The window's status line, size and speed texts and two bars, drawn in a terminal: one status
// area redrawn in place, or plain lines when the output is not a terminal. Message boxes are
// printed with their caption.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/Controls.h"
#include "platform/MessageBox.h"

namespace skin {
class TALProgressBar;
}

namespace console {

using platform::String;

struct DisplayControls {
  const platform::TLabel* status;
  const platform::TLabel* size;
  const platform::TLabel* speed;
  const skin::TALProgressBar* fileBar;
  const skin::TALProgressBar* totalBar;
};

class ConsoleDisplay : public platform::TControlHost {
 public:
  ConsoleDisplay(DisplayControls controls, FILE* out, bool terminal);

  void ControlChanged(platform::TControl& control) override;
  // Prints a message box (any thread).
  void ShowMessage(const String& text, const String& caption, platform::MessageIcon icon);
  // Prints one line of its own (any thread).
  void ShowLine(const String& text);
  // Draws the final state and leaves the cursor below it.
  void Finish();

  // "[#######-------------]  35%"
  static std::string BarText(int64_t position, int64_t max, int width);

 private:
  void Redraw();
  void ClearArea();
  std::string StatusLine() const;

  DisplayControls controls_;
  FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  int drawn_lines_ = 0;
  String last_status_;
  std::string last_figures_;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace console
