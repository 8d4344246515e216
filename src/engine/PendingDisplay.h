// Values an update run has changed since its last publish: they wait here and reach the front end
// together, in one DisplayUpdate, while the run waits.
#pragma once

#include <cstdint>

#include "engine/RunObserver.h"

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
  void TakeInto(std::optional<T>& out) {
    if (!changed_) return;
    out = value_;
    changed_ = false;
  }

 private:
  T value_{};
  bool changed_ = false;
};

class PendingDisplay {
 public:
  Pending<int64_t> FilePosition;
  Pending<int64_t> FileMax;
  Pending<int64_t> TotalPosition;
  Pending<int64_t> TotalMax;
  Pending<String> StatusText;
  Pending<String> SizeText;
  Pending<String> SpeedText;
  // Changes made beside the seven values (status, label visibility); they reach the front end with
  // the next publish, before its values, so their order relative to publishes holds.
  Pending<RunStatus> Status;
  Pending<bool> SizeVisible;
  Pending<bool> SpeedVisible;

  // The total bar's maximum as the front end shows it from the start of the run.
  explicit PendingDisplay(int64_t shownTotalMax) : shown_total_max_(shownTotalMax) {}
  // Clears and hands out every raised value.
  DisplayUpdate Take();
  // The total bar's maximum as of the last take.
  int64_t ShownTotalMax() const { return shown_total_max_; }

 private:
  int64_t shown_total_max_;
};

}  // namespace engine
