// Files and folders, and the one place where list paths become file-system paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/String.h"

namespace platform {

// A path as the file list writes it ("\" between folders) in this system's form ("/").
String ToSystemPath(const String& listPath);

bool FileExists(const String& path);
bool FolderExists(const String& path);
// Creates one folder; false with errno set when it could not.
bool CreateFolder(const String& path);
// Creates a folder and every missing parent.
bool ForceFolders(const String& path);

// Creates `path` (a file-system path), or empties it when it exists, for writing and, when
// `readBack`, for reading too; the descriptor, or -1 with errno set.
int CreateFile(const std::string& path, bool readBack = false);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. False when a
// write fails or writes nothing; `written`, when given, receives how many bytes went out.
bool WriteAll(int fd, const char* data, size_t size, size_t* written = nullptr);

// The current error number of the last failed system call, in decimal.
String LastErrorText();

}  // namespace platform
