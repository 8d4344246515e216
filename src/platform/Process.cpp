/*
 * Tells where the running executable lies and how many processors to reckon with, and starts other
 * programs through the os layer.
 */
#include "platform/Process.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> processor_override{0};
}  // namespace

String ExecutablePath() {
  return os::ExecutablePath();
}

String ExecutableFolder() {
  const String path = ExecutablePath();
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0: the folder is then empty and
  // ExecutableName() gives the whole path.
  return path.substr(0, path.rfind('/') + 1);
}

String ExecutableName() {
  const String path = ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

void OverrideLogicalProcessorCount(int count) {
  processor_override = count;
}

int LogicalProcessorCount() {
  if (processor_override > 0) return processor_override;
  return os::ProcessorCount();
}

bool StartProgram(const String& program, const String& workingFolder) {
  return os::StartProgram(program, workingFolder);
}

bool StartDetachedShellScript(const String& script, const String& workingFolder) {
  return os::StartDetachedShellScript(script, workingFolder);
}

}  // namespace platform
