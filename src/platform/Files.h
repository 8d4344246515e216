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

// Opens the folder `relative` (file-system form, "" for `root` itself) beneath the folder `root`
// for the *at calls: an O_PATH descriptor, or -1 with errno set. Links on the way are followed only
// while they stay beneath `root` (as the publisher accepts them); when one leads out of it, errno
// is EXDEV and `link`, when given, receives that link's path relative to `root`.
int OpenFolderBeneath(const std::string& root, const std::string& relative,
                      std::string* link = nullptr);

// Bytes the file system holding `path` has free for this user; false when it cannot be asked.
bool FreeSpace(const std::string& path, uint64_t& bytes);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. False when a
// write fails or writes nothing; `written`, when given, receives how many bytes went out.
bool WriteAll(int fd, const char* data, size_t size, size_t* written = nullptr);

// The current error number of the last failed system call, in decimal.
String LastErrorText();

}  // namespace platform
