// The timer without a front end (inert) and with an installed driver factory.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Timer.h"

namespace {

using platform::TimerDriver;
using platform::TimerDriverFactory;
using platform::TTimer;

// What the front end's side of one timer was told, and its tick.
struct DriverLog {
  std::vector<unsigned> starts;
  int stops = 0;
  bool running = false;
  std::function<void()> tick;
};

class RecordingDriver final : public TimerDriver {
 public:
  explicit RecordingDriver(DriverLog& log) : log_(log) {}
  void Start(unsigned milliseconds) override {
    log_.starts.push_back(milliseconds);
    log_.running = true;
  }
  void Stop() override {
    ++log_.stops;
    log_.running = false;
  }
  bool Active() const override { return log_.running; }

 private:
  DriverLog& log_;
};

// Installs a factory for the test's timers and restores the previous one afterwards.
class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetTimerDriverFactory([this](std::function<void()> tick) {
      log.tick = std::move(tick);
      return giveDrivers ? std::make_unique<RecordingDriver>(log) : nullptr;
    });
  }
  void TearDown() override { platform::SetTimerDriverFactory(previous_); }

  DriverLog log;
  bool giveDrivers = true;

 private:
  TimerDriverFactory previous_;
};

TEST(Timer, WithoutAFrontEndTheTimerIsInert) {
  TTimer timer;
  timer.SetInterval(10);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Active());
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 10u);
}

TEST_F(Timers, TheDriverFollowsIntervalAndEnabledAndDeliversTicks) {
  TTimer timer;
  EXPECT_EQ(log.starts, std::vector<unsigned>{1000});
  EXPECT_TRUE(timer.Active());
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  log.tick();
  log.tick();
  EXPECT_EQ(ticks, 2);

  timer.SetInterval(40);
  EXPECT_EQ(log.starts.back(), 40u);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Active());
  timer.SetInterval(50);  // stays stopped while disabled
  EXPECT_FALSE(timer.Active());
  timer.SetEnabled(true);
  EXPECT_EQ(log.starts.back(), 50u);
  // As in the framework, an interval of 0 stops the timer.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Active());
  EXPECT_EQ(log.starts, (std::vector<unsigned>{1000, 40, 50}));
}

TEST_F(Timers, ATickWithoutAHandlerDoesNothing) {
  TTimer timer;
  log.tick();
  EXPECT_TRUE(timer.Active());
}

TEST_F(Timers, AFactoryThatCannotDeliverTicksLeavesTheTimerInert) {
  giveDrivers = false;
  TTimer timer;
  timer.SetInterval(5);
  EXPECT_FALSE(timer.Active());
}

TEST_F(Timers, OnlyTimersMadeAfterTheFactoryIsRemovedAreInert) {
  TTimer before;
  const TimerDriverFactory mine = platform::SetTimerDriverFactory(nullptr);
  EXPECT_TRUE(mine);
  TTimer after;
  EXPECT_TRUE(before.Active());
  EXPECT_FALSE(after.Active());
  platform::SetTimerDriverFactory(mine);
}

}  // namespace
