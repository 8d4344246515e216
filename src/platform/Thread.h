// Threads in the framework's manner, and calls run on the main (user-interface) thread.
//
// The main thread owns every control. Other threads reach it with Synchronize (run there and
// wait) or Queue (post and go on). Calls wait in one queue; the main thread runs them when it
// drains the queue: a front end's event loop does that through the wake-up hook, a test or the
// console front end by calling ProcessMainThreadCalls or WaitFor.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace platform {

// Marks the calling thread as the main thread (once, at start of the program or test).
void SetMainThread();
bool IsMainThread();

// Runs every call waiting for the main thread; returns how many ran. Main thread only.
int ProcessMainThreadCalls();
// Waits up to `timeout` for at least one call, then runs all waiting calls. Main thread only.
int WaitForMainThreadCalls(std::chrono::milliseconds timeout);

// Called (from any thread) each time a call is queued, so an event loop can wake up and drain.
void SetMainThreadWakeUp(std::function<void()> wakeUp);

class TThread {
 public:
  explicit TThread(bool createSuspended);
  // Asks the thread to terminate and waits for it. A subclass whose Execute uses the subclass's
  // own members must call WaitFor in its own destructor, before those members go.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; does nothing on a started one.
  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  // Waits until Execute has returned. On the main thread it keeps running main-thread calls
  // meanwhile, so a thread waiting in Synchronize cannot dead-lock it.
  void WaitFor();

  // Runs `call` on the main thread and waits until it has run (at once when already there).
  static void Synchronize(const std::function<void()>& call);
  // Posts `call` to the main thread without waiting (from the main thread too).
  static void Queue(std::function<void()> call);

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace platform
