// The last-update stamp file "data.dat": the newest timestamp of the last successful fetch, as the
// 8 bytes of a little-endian IEEE-754 double, in the game program's folder.
#pragma once

#include "platform/String.h"

namespace engine {

using platform::String;

// The stamp file's name, in the game program's folder.
constexpr const char* kStampFileName = "data.dat";

// The stamp file's path in the list's form: the folder part of gamePath + "data.dat".
String StampListPath(const String& gamePath);
// launcherFolder (with trailing "/") + StampListPath(gamePath) in file-system form.
String StampFilePath(const String& launcherFolder, const String& gamePath);

// The stamp stored at `path`; `stamp` is left as it is when there is no file. Up to 8 bytes are
// read over zeros, so a short file gives its bytes as the low-order ones. Raises EFOpenError when
// the file exists but cannot be opened.
void ReadStamp(const String& path, double& stamp);

// Replaces the file with the 8 bytes of `stamp`. Raises EFCreateError when it cannot be written.
void WriteStamp(const String& path, double stamp);

}  // namespace engine
