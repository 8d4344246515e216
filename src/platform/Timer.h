// The framework's timer: a periodic event in milliseconds on the main thread.
//
// It ticks only where an event loop can deliver it: with a Qt application object and when created
// on that object's thread. Elsewhere (the console front end, tests) it is inert and its owner's
// tick is called directly.
#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace platform {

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
  std::unique_ptr<QTimer> timer_;
};

}  // namespace platform
