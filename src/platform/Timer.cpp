#include "platform/Timer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace platform {

TTimer::TTimer() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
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
  return timer_ && timer_->isActive();
}

void TTimer::Update() {
  if (!timer_) return;
  // As in the framework, an interval of 0 stops the timer.
  if (enabled_ && interval_ > 0)
    timer_->start(static_cast<int>(std::min<unsigned>(interval_, INT32_MAX)));
  else
    timer_->stop();
}

}  // namespace platform
