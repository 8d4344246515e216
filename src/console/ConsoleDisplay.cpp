#include "console/ConsoleDisplay.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace console {

namespace {

constexpr int kBarWidth = 40;
constexpr int kAreaLines = 4;
// Redraws closer together than this are skipped; the last state is always drawn by Finish.
constexpr std::chrono::milliseconds kRedrawInterval(50);

// The one way text reaches the terminal: a name from the server's list must not steer it.
std::string ForTerminal(std::string_view text) {
  return platform::Printable(text);
}

// A message's own line breaks are kept; everything else that could steer the terminal is shown.
std::string ForTerminalLines(std::string_view text) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    out += ForTerminal(text.substr(start, end - start));
    if (end == text.size()) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string Percent(int64_t position, int64_t max) {
  const int64_t p = max > 0 ? std::clamp<int64_t>(position * 100 / max, 0, 100) : 0;
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(p));
  return text;
}

}  // namespace

ConsoleDisplay::ConsoleDisplay(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

std::string ConsoleDisplay::BarText(int64_t position, int64_t max, int width) {
  const double fraction =
      max > 0 ? std::clamp(static_cast<double>(position) / static_cast<double>(max), 0.0, 1.0) : 0;
  const int filled = static_cast<int>(fraction * width);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), '-') + "] " + Percent(position, max);
}

std::string ConsoleDisplay::StatusLine() const {
  std::string figures;
  if (shown_.sizeVisible) figures += ForTerminal(shown_.size);
  if (shown_.speedVisible && !shown_.speed.empty()) {
    figures += (figures.empty() ? "" : "   ") + ForTerminal(shown_.speed);
  }
  return figures;
}

void ConsoleDisplay::ShowDisplay(const engine::DisplayUpdate& u) {
  std::lock_guard lock(mutex_);
  // Field by field, as a window's controls take them: every change is drawn (or printed) on its
  // own, a bar whenever it is set, a label only when it changes.
  if (u.sizeVisible) SetAndShow(shown_.sizeVisible, *u.sizeVisible);
  if (u.speedVisible) SetAndShow(shown_.speedVisible, *u.speedVisible);
  if (u.filePosition) SetBar(shown_.file.position, *u.filePosition);
  if (u.fileMax) SetBar(shown_.file.max, *u.fileMax);
  if (u.totalPosition) SetBar(shown_.total.position, *u.totalPosition);
  if (u.totalMax) SetBar(shown_.total.max, *u.totalMax);
  if (u.statusText) SetAndShow(shown_.status, *u.statusText);
  if (u.sizeText) SetAndShow(shown_.size, *u.sizeText);
  if (u.speedText) SetAndShow(shown_.speed, *u.speedText);
}

template <typename T>
void ConsoleDisplay::SetAndShow(T& field, const T& value) {
  if (field == value) return;
  field = value;
  Changed();
}

void ConsoleDisplay::SetBar(int64_t& field, int64_t value) {
  field = value;
  Changed();
}

void ConsoleDisplay::ShowCheckPosition(int64_t position) {
  std::lock_guard lock(mutex_);
  shown_.total.position = position;
  Changed();
}

void ConsoleDisplay::Changed() {
  if (!terminal_) {
    // Plain output: one line for every new status text.
    const String status = shown_.status;
    if (status != last_status_ && !status.empty()) {
      std::fprintf(out_, "%s\n", ForTerminal(status).c_str());
      std::fflush(out_);
    }
    last_status_ = status;
    if (const std::string figures = StatusLine(); !figures.empty()) last_figures_ = figures;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Redraw();
}

void ConsoleDisplay::ClearArea() {
  for (int i = 0; i < drawn_lines_; ++i) std::fputs("\x1b[1F\x1b[2K", out_);
  drawn_lines_ = 0;
}

void ConsoleDisplay::Redraw() {
  ClearArea();
  const Bar& file = shown_.file;
  const Bar& total = shown_.total;
  std::fprintf(out_, "%s\n", ForTerminal(shown_.status).c_str());
  std::fprintf(out_, "File  %s\n", BarText(file.position, file.max, kBarWidth).c_str());
  std::fprintf(out_, "Total %s\n", BarText(total.position, total.max, kBarWidth).c_str());
  std::fprintf(out_, "%s\n", StatusLine().c_str());
  drawn_lines_ = kAreaLines;
  std::fflush(out_);
}

void ConsoleDisplay::ShowMessage(const engine::MessageRequest& message) {
  ShowMessage(message.text, message.caption, message.icon);
}

void ConsoleDisplay::ShowMessage(const String& text, const String& caption,
                                 platform::MessageIcon icon) {
  std::lock_guard lock(mutex_);
  if (terminal_) ClearArea();
  const char* kind = icon == platform::MessageIcon::Error     ? "error"
                     : icon == platform::MessageIcon::Warning ? "warning"
                                                              : "message";
  std::fprintf(out_, "*** %s: %s ***\n%s\n", kind, ForTerminal(caption).c_str(),
               ForTerminalLines(text).c_str());
  if (terminal_) Redraw();
  std::fflush(out_);
}

void ConsoleDisplay::ShowLine(const String& text) {
  std::lock_guard lock(mutex_);
  if (terminal_) ClearArea();
  std::fprintf(out_, "%s\n", ForTerminalLines(text).c_str());
  if (terminal_) Redraw();
  std::fflush(out_);
}

void ConsoleDisplay::Finish() {
  std::lock_guard lock(mutex_);
  if (terminal_) {
    Redraw();
    drawn_lines_ = 0;
    return;
  }
  // The size and speed texts are cleared when a run ends; show the last ones it had.
  if (!last_figures_.empty()) std::fprintf(out_, "%s\n", last_figures_.c_str());
  std::fflush(out_);
}

}  // namespace console
