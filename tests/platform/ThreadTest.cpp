// Threads and calls on the main thread.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Thread.h"

namespace {

// Runs a lambda as the body of a TThread, so that each test can say in place what its thread does.
// The test thread acts as the main thread: calls handed over by Synchronize or Queue run on it,
// either while it waits in WaitFor or when it drains them with ProcessMainThreadCalls.
class LambdaThread : public platform::TThread {
 public:
  // The base is built before body_, so the thread must be created suspended: started at once,
  // Execute could call a function that is not there yet.
  explicit LambdaThread(std::function<void(LambdaThread&)> body)
      : TThread(true), body_(std::move(body)) {}
  // The wait belongs here because body_ and this class's Execute are gone by the time the base
  // destructor runs.
  ~LambdaThread() override { WaitFor(); }
  using TThread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

}  // namespace

TEST(Thread, CreatedSuspendedRunsOnlyAfterStart) {
  std::atomic<bool> ran{false};
  LambdaThread t([&](LambdaThread&) { ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.Finished());
}

TEST(Thread, SynchronizeRunsOnTheMainThreadAndWaits) {
  const auto main_id = std::this_thread::get_id();
  std::vector<std::string> order;
  LambdaThread t([&](LambdaThread&) {
    platform::TThread::Synchronize([&] {
      EXPECT_EQ(std::this_thread::get_id(), main_id);
      order.push_back("synchronized");
    });
    // No lock is needed for the list, as this thread is held in Synchronize while the main thread
    // adds to it.
    order.push_back("after");
  });
  t.Start();
  t.WaitFor();  // serves the call while waiting
  EXPECT_EQ(order, (std::vector<std::string>{"synchronized", "after"}));
}

TEST(Thread, QueuePostsWithoutWaitingAndKeepsOrder) {
  std::vector<int> seen;
  LambdaThread t([&](LambdaThread&) {
    // The counter is captured by value because a call may run after the loop has moved on or
    // ended.
    for (int i = 0; i < 5; ++i) platform::TThread::Queue([&seen, i] { seen.push_back(i); });
  });
  t.Start();
  t.WaitFor();
  platform::ProcessMainThreadCalls();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));

  // On the main thread a queued call waits for the next drain; Synchronize runs at once.
  bool queued = false, synced = false;
  platform::TThread::Queue([&] { queued = true; });
  platform::TThread::Synchronize([&] { synced = true; });
  EXPECT_TRUE(synced);
  EXPECT_FALSE(queued);
  platform::ProcessMainThreadCalls();
  EXPECT_TRUE(queued);
}

TEST(Thread, DestructorAsksToTerminateAndWaits) {
  std::atomic<bool> finished{false};
  {
    LambdaThread t([&](LambdaThread& self) {
      while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      finished = true;
    });
    t.Start();
    t.Terminate();
  }
  // The flag is set after the body's loop, so it is true here only if leaving the scope waited for
  // the thread.
  EXPECT_TRUE(finished);
}
