// The server's file list ("files.xml"): its reader and the ordering of its entries.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/File.h"
#include "platform/MemoryStream.h"

namespace engine {

// The largest "files.xml" the launcher reads: about 500,000 entries at today's 124 bytes an
// entry. A longer reply is stopped as it arrives; the publisher writes no list beyond it.
constexpr uint64_t kMaxListBytes = 64ull << 20;

// Orders by path under the user's locale, ignoring case; an empty path sorts first.
bool FileLessByPath(const File& a, const File& b);

// A list entry with its path's collation key, made once when the entry joins a set: ordering a
// long list then compares bytes instead of asking the collator for every comparison.
struct SortedFile : File {
  SortedFile(const File& file);  // implicit: sets take plain entries
  SortedFile(File&& file);
  std::string SortKey;
};

// The order of FileLessByPath, by the precomputed keys.
struct FileLess {
  bool operator()(const SortedFile& a, const SortedFile& b) const { return a.SortKey < b.SortKey; }
};
using FileSet = std::set<SortedFile, FileLess>;
using FileList = std::vector<File>;

// True when `path` could place a file outside the game folder: rooted ("\" or "/" first, or a
// ":" anywhere), a ".." segment under either separator, or a NUL.
bool IsUnsafeListPath(const String& path);

// Reads the document in `body` (from its start) into `files` and `self`. Returns false after a
// rejection it has reported in a message box: a path outside the game folder or too long, a path
// the launcher must not write (ListNameProblem; `stampListPath` is the stamp file's list path), a
// file entry whose size is absent or not above 0, a plain size that is not a decimal count, a
// timestamp that is not a finite number. A bad digest or timestamp text raises. Of entries whose
// paths are one under the user's locale the first listed stays; the others are named in one
// warning box.
bool ParseFileList(platform::TMemoryStream& body, FileSet& files, File& self,
                   const String& stampListPath = String());

}  // namespace engine
