/*
 * Counts free slots under a mutex, with Acquire sleeping at zero.
 */
#include "engine/DecodeSlots.h"

#include <algorithm>

#include "platform/Process.h"

namespace engine {

// With zero slots the first Acquire would never return.
DecodeSlots::DecodeSlots() : free_(std::max(platform::LogicalProcessorCount(), 1)) {}

void DecodeSlots::Acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void DecodeSlots::Release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  // Notified after unlocking, so the woken worker need not wait for this lock.
  freed_.notify_one();
}

}  // namespace engine
