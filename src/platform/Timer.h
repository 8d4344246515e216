// The framework's timer: a periodic event in milliseconds on the main thread.
//
// The core cannot wait for time to pass on its own: a front end with an event loop installs a
// driver factory (SetTimerDriverFactory), and each timer made while one is installed asks it for
// a driver. Without one (the console front end, tests) a timer is inert and its owner's tick is
// called directly.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// What delivers one timer's ticks, made by the front end.
class TimerDriver {
 public:
  virtual ~TimerDriver() = default;
  // Starts or restarts ticking every `milliseconds` (never 0).
  virtual void Start(unsigned milliseconds) = 0;
  virtual void Stop() = 0;
  // Whether ticks are really delivered.
  virtual bool Active() const = 0;
};

// Makes the driver for a new timer, which calls `tick` on every tick; none where it cannot
// deliver ticks (such as a thread without the front end's event loop).
using TimerDriverFactory = std::function<std::unique_ptr<TimerDriver>(std::function<void()> tick)>;
// Replaces the factory for timers made from now on; returns the previous one.
TimerDriverFactory SetTimerDriverFactory(TimerDriverFactory factory);

class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Whether ticks are really delivered.
  bool Active() const;

  std::function<void()> OnTimer;

 private:
  void Update();

  unsigned interval_ = 1000;
  bool enabled_ = true;
  std::unique_ptr<TimerDriver> driver_;
};

}  // namespace platform
