/*
 * Reads the steady clock in nanoseconds; the difference of two readings divided by the frequency
 * gives seconds.
 */
#include "platform/Counter.h"

#include <chrono>

namespace platform {

int64_t CounterNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t CounterFrequency() {
  return 1'000'000'000;
}

}  // namespace platform
