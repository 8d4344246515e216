// The launcher replaces itself when the file list names a newer copy of it: it downloads the copy
// beside itself, writes a small script that waits for it to end, swaps the files and starts the
// new copy, starts that script detached, and ends.
#pragma once

#include <cstdint>
#include <string>

#include "engine/File.h"

namespace engine {

class TDownloaderThread;

enum SelfReplaceResult { kSelfFailed = -1, kSelfCurrent = 0, kSelfReplacing = 1 };

SelfReplaceResult ReplaceSelf(TDownloaderThread& run, const File& self);

// The replacement script's steps, for a launcher running as `runningName` (no folder) with the
// process id `pid`, whose listed copy is `listedPath` ("\" separators). `renameNew` when the copy
// was written as listedPath + ".new".
struct ReplacementPlan {
  int64_t pid = 0;
  String runningName;
  String listedPath;
  bool renameNew = false;
};

// The POSIX shell form, run by /bin/sh from the launcher's folder.
std::string ShellReplacementScript(const ReplacementPlan& plan);
// The Windows "update.bat" form: UTF-8 without byte-order mark, CR LF after every line.
std::string WindowsReplacementBatch(const ReplacementPlan& plan);

}  // namespace engine
