#include "platform/Process.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> processor_override{0};
}  // namespace

String ExecutablePath() {
  return String::fromStdString(os::ExecutablePath());
}

String ExecutableFolder() {
  const String path = ExecutablePath();
  return path.left(path.lastIndexOf(u'/') + 1);
}

String ExecutableName() {
  const String path = ExecutablePath();
  return path.mid(path.lastIndexOf(u'/') + 1);
}

void OverrideLogicalProcessorCount(int count) {
  processor_override = count;
}

int LogicalProcessorCount() {
  if (processor_override > 0) return processor_override;
  return os::ProcessorCount();
}

bool StartProgram(const String& program, const String& workingFolder) {
  return os::StartProgram(program.toStdString(), workingFolder.toStdString());
}

bool StartDetachedShellScript(const String& script, const String& workingFolder) {
  return os::StartDetachedShellScript(script.toStdString(), workingFolder.toStdString());
}

}  // namespace platform
