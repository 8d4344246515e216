/*
 * Runs work on threads and hands calls to the main thread through one queue guarded by a mutex.
 * Post adds a call, signals whoever waits and calls the wake-up hook; ProcessMainThreadCalls takes
 * the calls out in order and runs them on the thread that drains. Synchronize adds a promise that
 * carries the call's end back to the waiting thread, and WaitFor on the main thread keeps draining
 * so that such a thread can finish.
 */
#include "platform/Thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>

#include "platform/Exception.h"

namespace platform {

namespace {

struct MainQueue {
  std::mutex mutex;
  std::condition_variable signal;
  std::deque<std::function<void()>> calls;
  std::function<void()> wake_up;
  std::thread::id main_id = std::this_thread::get_id();
};

// Made on first use: until SetMainThread is called, the thread that came here first counts as the
// main one.
MainQueue& Main() {
  static MainQueue queue;
  return queue;
}

void Post(std::function<void()> call) {
  auto& q = Main();
  std::function<void()> wake;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(std::move(call));
    // Copied under the lock and called after it, since a hook that drains the queue at once would
    // otherwise lock the mutex twice.
    wake = q.wake_up;
  }
  q.signal.notify_all();
  if (wake) wake();
}

}  // namespace

void SetMainThread() {
  std::lock_guard lock(Main().mutex);
  Main().main_id = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard lock(Main().mutex);
  return Main().main_id == std::this_thread::get_id();
}

int ProcessMainThreadCalls() {
  auto& q = Main();
  int ran = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) return ran;
      call = std::move(q.calls.front());
      q.calls.pop_front();
    }
    // Runs unlocked, so a call may post others; they run in the same drain.
    call();
    ++ran;
  }
}

int WaitForMainThreadCalls(std::chrono::milliseconds timeout) {
  auto& q = Main();
  {
    std::unique_lock lock(q.mutex);
    q.signal.wait_for(lock, timeout, [&] { return !q.calls.empty(); });
  }
  return ProcessMainThreadCalls();
}

void SetMainThreadWakeUp(std::function<void()> wakeUp) {
  std::lock_guard lock(Main().mutex);
  Main().wake_up = std::move(wakeUp);
}

TThread::TThread(bool createSuspended) {
  if (!createSuspended) Start();
}

TThread::~TThread() {
  Terminate();
  WaitFor();
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    // The framework keeps an escaped exception as the thread's fatal exception; show it so
    // that it is not lost.
    ShowException(e);
  }
  finished_ = true;
  Main().signal.notify_all();
}

void TThread::WaitFor() {
  if (!started_) return;
  if (IsMainThread()) {
    while (!finished_) WaitForMainThreadCalls(std::chrono::milliseconds(5));
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  // `call` can be captured by reference because result.get() keeps this frame until the call has
  // run; get also rethrows here what the call threw.
  Post([&call, done] {
    try {
      call();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

void TThread::Queue(std::function<void()> call) {
  Post(std::move(call));
}

}  // namespace platform
