// The one hand-off through which an update run changes the window: values wait here and are
// applied on the window's thread while the update run waits.
#pragma once

#include <cstdint>

#include "engine/DownloadSettings.h"
#include "engine/Taskbar.h"

namespace engine {

template <typename T>
class Pending {
 public:
  Pending& operator=(const T& value) {
    value_ = value;
    changed_ = true;
    return *this;
  }
  const T& Value() const { return value_; }
  bool Changed() const { return changed_; }
  // Hands out the value when it changed since the last take.
  bool Take(T& out) {
    if (!changed_) return false;
    out = value_;
    changed_ = false;
    return true;
  }

 private:
  T value_{};
  bool changed_ = false;
};

struct PendingDisplay {
  Pending<int64_t> FilePosition;
  Pending<int64_t> FileMax;
  Pending<int64_t> TotalPosition;
  Pending<int64_t> TotalMax;
  Pending<String> StatusText;
  Pending<String> SizeText;
  Pending<String> SpeedText;
  // Changes made beside the seven values (status code, label visibility); they reach the window
  // with the next publish, before its values, so their order relative to publishes holds.
  Pending<int> StatusTag;
  Pending<bool> SizeVisible;
  Pending<bool> SpeedVisible;
};

// Window's thread: applies and clears every raised value, in the fixed order.
void ApplyDisplay(PendingDisplay& display, const DownloadSettings& settings,
                  TaskbarProgress* taskbar);
// Window's thread: gives the start and full-check buttons the enabled state.
void ApplyButtons(const DownloadSettings& settings, bool enabled);

}  // namespace engine
