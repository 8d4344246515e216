#include "PeakMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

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

}  // namespace testsupport
