// The last-update stamp file "data.dat": the newest timestamp of the last successful fetch, as the
// 8 bytes of a little-endian IEEE-754 double, in the game program's folder.
#pragma once

#include "platform/String.h"

namespace engine {

using platform::String;

// The launcher's files in the game program's folder: the stamp, and the record of the highest
// list serial it has accepted (engine/ListFreshness.h).
inline constexpr char kStampName[] = "data.dat";
inline constexpr char kListSerialRecordName[] = ".dusk-list-serial";

// launcherFolder (with trailing "/") + the folder part of gamePath + `name`.
String BesideGameProgram(const String& launcherFolder, const String& gamePath, const char* name);
// The stamp file's path in the list's form ("\" separators): the folder part of gamePath +
// kStampName.
String StampListPath(const String& gamePath);
// The stamp's path: BesideGameProgram with kStampName.
String StampFilePath(const String& launcherFolder, const String& gamePath);

// The stamp stored at `path`; `stamp` is left as it is when there is no file. Up to 8 bytes are
// read over zeros, so a short file gives its bytes as the low-order ones. Raises EFOpenError when
// the file exists but cannot be opened.
void ReadStamp(const String& path, double& stamp);

// Replaces the file with the 8 bytes of `stamp`. Raises EFCreateError when it cannot be written.
void WriteStamp(const String& path, double stamp);

}  // namespace engine
