#include "PeakMemory.h"

#ifdef _WIN32
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <thread>
#else
#include <sys/resource.h>

#include <fstream>
#endif

#include <algorithm>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

#ifdef _WIN32

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    throw std::runtime_error("the process's memory cannot be asked for here");
  }
  return counters;
}

// How often the working set is looked at while the work runs.
constexpr auto kSampleEvery = std::chrono::milliseconds(1);

// The largest working set seen while it lives, looked at every kSampleEvery.
class WorkingSetSampler {
 public:
  explicit WorkingSetSampler(uint64_t start) : largest_(start) {
    thread_ = std::thread([this] {
      while (!done_) {
        const uint64_t now = Counters().WorkingSetSize;
        if (now > largest_) largest_ = now;
        std::this_thread::sleep_for(kSampleEvery);
      }
    });
  }
  ~WorkingSetSampler() {
    done_ = true;
    thread_.join();
  }
  WorkingSetSampler(const WorkingSetSampler&) = delete;
  WorkingSetSampler& operator=(const WorkingSetSampler&) = delete;
  uint64_t Largest() const { return largest_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> largest_;
  std::thread thread_;
};

}  // namespace

// Windows keeps the peak working set for the whole life of the process and cannot reset it. When
// the work raises it, the new peak is the work's own; when it stays below an earlier peak, the
// largest working set sampled while it ran stands for it. (No cap: Windows bounds a process's
// memory only through a job object, which the process could not leave again.)
uint64_t PeakGrowth(const std::function<void()>& work, uint64_t /*capBytes*/) {
  const PROCESS_MEMORY_COUNTERS before = Counters();
  uint64_t sampled = 0;
  {
    WorkingSetSampler sampler(before.WorkingSetSize);
    work();
    sampled = sampler.Largest();
  }
  const PROCESS_MEMORY_COUNTERS after = Counters();
  const uint64_t peak = after.PeakWorkingSetSize > before.PeakWorkingSetSize
                            ? std::max<uint64_t>(after.PeakWorkingSetSize, sampled)
                            : sampled;
  return peak > before.WorkingSetSize ? peak - before.WorkingSetSize : 0;
}

#else

// A "Name:   1234 kB" figure of /proc/self/status, in bytes.
uint64_t StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + name + " in /proc/self/status");
}

// From here on VmHWM reports the peak since now (the kernel resets it to the current size).
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  if (!clear) throw std::runtime_error("the peak resident memory cannot be reset here");
}

class DataCap {
 public:
  explicit DataCap(uint64_t extra) {
    getrlimit(RLIMIT_DATA, &previous_);
    rlimit cap = previous_;
    cap.rlim_cur = std::min<rlim_t>(previous_.rlim_max, StatusBytes("VmData") + extra);
    setrlimit(RLIMIT_DATA, &cap);
  }
  ~DataCap() { setrlimit(RLIMIT_DATA, &previous_); }
  DataCap(const DataCap&) = delete;
  DataCap& operator=(const DataCap&) = delete;

 private:
  rlimit previous_{};
};

}  // namespace

uint64_t PeakGrowth(const std::function<void()>& work, uint64_t capBytes) {
  ResetPeak();
  const uint64_t before = StatusBytes("VmRSS");
  {
    DataCap cap(capBytes);
    work();
  }
  const uint64_t peak = StatusBytes("VmHWM");
  return peak > before ? peak - before : 0;
}

#endif

}  // namespace testsupport
