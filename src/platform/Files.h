// Files and folders, and the one place where list paths become file-system paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/String.h"
#include "platform/System.h"

namespace platform {

// A UTF-8 path as the standard library's file-system calls and file streams take it. Given a
// std::string they read it in the system's narrow code page, which on Windows is not UTF-8.
std::filesystem::path FileSystemPath(const std::string& utf8);
// A path from the standard library (a folder walk, a parent) back in UTF-8.
std::string Utf8Path(const std::filesystem::path& path);

// A path as the file list writes it ("\" between folders) in this system's form ("/").
String ToSystemPath(const String& listPath);

bool FileExists(const String& path);
bool FolderExists(const String& path);
// Creates one folder; false with errno set when it could not.
bool CreateFolder(const String& path);
// Creates a folder and every missing parent.
bool ForceFolders(const String& path);
// Removes `path` and, when it is a folder, everything in it. A link is removed, never followed.
// Entries that cannot be removed (held open elsewhere) are retried for a moment, then left; true
// when nothing of `path` is left.
bool RemoveTree(const String& path);

// The descriptor-level calls (file-system paths, UTF-8): see System.h.
using os::FreeSpace;
using os::OpenFileForAppending;
using os::OpenFileForWriting;
using os::OpenFolderBeneath;
using os::WriteAll;

// The current error number of the last failed system call, in decimal.
String LastErrorText();

}  // namespace platform
