// The launcher replaces itself when the file list names a newer copy of it: it downloads the copy
// beside itself, writes a small script that waits for it to end, moves it aside, puts the new copy
// in place and starts it, starts that script detached, and ends. The kept copy comes back when the
// new one is not there or cannot be started; the new copy removes it once it runs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/File.h"

namespace engine {

struct FetchContext;

enum SelfReplaceResult { kSelfFailed = -1, kSelfCurrent = 0, kSelfReplacing = 1 };

SelfReplaceResult ReplaceSelf(FetchContext& run, const File& self);

// Suffix of the launcher kept aside while its replacement starts: the listed path + this.
inline constexpr char kKeptSuffix[] = ".old";

// Removes the kept copy of the launcher at `executablePath` (that path + kKeptSuffix), if any: the
// launcher is running, so the copy it replaced is no longer needed.
void RemoveKeptCopy(const String& executablePath);

// The replacement script's steps, for a launcher running as `runningName` (no folder) with the
// process id `pid`, whose listed copy is `listedPath` ("\" separators). `renameNew` when this run
// wrote the copy as listedPath + ".new".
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
