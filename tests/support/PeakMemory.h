// Peak memory of work done by this process, from the kernel's own accounting of it.
#pragma once

#include <cstdint>
#include <functional>

namespace testsupport {

// How far the process's peak resident memory (VmHWM; on Windows the working set) rose above its
// resident memory at the start of `work`, in bytes. While `work` runs the process may map at most
// `capBytes` more data (not on Windows), so a fault that would take every byte of the machine ends
// in an allocation failure instead.
uint64_t PeakGrowth(const std::function<void()>& work, uint64_t capBytes = 1ull << 30);

}  // namespace testsupport
