// The running process: who it is, where it lives, how it ends, and starting other programs.
#pragma once

#include <cstdint>

#include "platform/String.h"
#include "platform/System.h"

namespace platform {

using os::CurrentProcessId;
using os::ExitProcess;

// Full path of the running executable.
String ExecutablePath();
// Folder of the running executable, with a trailing "/".
String ExecutableFolder();
// File name of the running executable, without folder.
String ExecutableName();

int LogicalProcessorCount();
// Makes LogicalProcessorCount() answer `count` (0: the system's own again). For tests.
void OverrideLogicalProcessorCount(int count);

// Starts `program` (taken whole, not split at blanks) with no arguments in `workingFolder`,
// without waiting for it; a program without its run bit gets it first. Returns false when it
// could not be started.
bool StartProgram(const String& program, const String& workingFolder);

// Starts `/bin/sh script` fully detached from this process (own session, no terminal), so that it
// outlives it. Returns false when it could not be started.
bool StartDetachedShellScript(const String& script, const String& workingFolder);

}  // namespace platform
