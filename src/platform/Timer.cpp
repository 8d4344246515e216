/*
 * Connects a timer to the driver that delivers its ticks. The constructor asks the installed
 * factory for a driver, and each change of interval or enabled state goes through Update, which
 * restarts or stops it. Without a driver the settings are merely stored.
 */
#include "platform/Timer.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex factoryMutex;
TimerDriverFactory driverFactory;

TimerDriverFactory CurrentFactory() {
  std::lock_guard lock(factoryMutex);
  return driverFactory;
}

}  // namespace

TimerDriverFactory SetTimerDriverFactory(TimerDriverFactory factory) {
  std::lock_guard lock(factoryMutex);
  return std::exchange(driverFactory, std::move(factory));
}

TTimer::TTimer() {
  if (const TimerDriverFactory factory = CurrentFactory()) {
    // OnTimer is looked up at each tick, so a handler set after construction is used.
    driver_ = factory([this] {
      if (OnTimer) OnTimer();
    });
  }
  Update();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

bool TTimer::Active() const {
  return driver_ && driver_->Active();
}

void TTimer::Update() {
  if (!driver_) return;
  // As in the framework, an interval of 0 stops the timer.
  if (enabled_ && interval_ > 0)
    driver_->Start(interval_);
  else
    driver_->Stop();
}

}  // namespace platform
