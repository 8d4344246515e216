// The server's file list ("files.xml"): its reader and the ordering of its entries.
#pragma once

#include <set>
#include <vector>

#include "engine/File.h"
#include "platform/MemoryStream.h"

namespace engine {

// Orders by path under the user's locale, ignoring case; an empty path sorts first.
bool FileLessByPath(const File& a, const File& b);

struct FileLess {
  bool operator()(const File& a, const File& b) const { return FileLessByPath(a, b); }
};
using FileSet = std::set<File, FileLess>;
using FileList = std::vector<File>;

// True when `path` could place a file outside the game folder: rooted ("\" or "/" first, or a
// ":" anywhere), a ".." segment under either separator, or a NUL.
bool IsUnsafeListPath(const String& path);

// Reads the document in `body` (from its start) into `files` and `self`. Returns false after a
// rejection it has reported in a message box. A bad digest or timestamp text raises.
bool ParseFileList(platform::TMemoryStream& body, FileSet& files, File& self);

}  // namespace engine
