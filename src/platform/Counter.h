// The monotonic high-resolution counter.
#pragma once

#include <cstdint>

namespace platform {

int64_t CounterNow();
// Counts per second of CounterNow().
int64_t CounterFrequency();

}  // namespace platform
