// What differs from one operating system to another: the running process, starting programs, and
// the file-system calls the layer needs. Names carry no system type; paths are UTF-8 bytes in the
// system's own form. This build's implementation is posix/System.cpp; another system's sits
// beside it. The rest of the program reaches these through Process.h and Files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::os {

// Ends the process at once with the given exit code, output flushed; no destructor runs.
[[noreturn]] void ExitProcess(int code);

// Full path of the running executable; empty when the system cannot say.
std::string ExecutablePath();
int64_t CurrentProcessId();
// The processors this process may run on (at least 1).
int ProcessorCount();

// Starts `program` (taken whole, not split at blanks) with no arguments in `workingFolder`,
// without waiting for it and detached from this process; a program without its run bit gets it
// first. False when it could not be started.
bool StartProgram(const std::string& program, const std::string& workingFolder);
// Starts the shell on `script` fully detached from this process (own session, no terminal), so
// that it outlives it. False when it could not be started.
bool StartDetachedShellScript(const std::string& script, const std::string& workingFolder);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates one folder; false with the error number set when it could not.
bool CreateFolder(const std::string& path);
// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const std::string& path);

// Creates `path`, or empties it when it exists, for writing and, when `readBack`, for reading too;
// the descriptor, or -1 with the error number set.
int CreateFile(const std::string& path, bool readBack = false);

// Opens the folder `relative` ("" for `root` itself) beneath the folder `root` for the *at calls:
// a descriptor, or -1 with the error number set. Links on the way are followed only while they
// stay beneath `root`; when one leads out of it, the error number is EXDEV and `link`, when
// given, receives that link's path relative to `root`.
int OpenFolderBeneath(const std::string& root, const std::string& relative,
                      std::string* link = nullptr);

// Bytes the file system holding `path` has free for this user; false when it cannot be asked.
bool FreeSpace(const std::string& path, uint64_t& bytes);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. False when a
// write fails or writes nothing; `written`, when given, receives how many bytes went out.
bool WriteAll(int fd, const char* data, size_t size, size_t* written = nullptr);

// Writes `parts` one after another to `path` through a temporary file beside it that then takes
// its place, so that `path` is either whole or as it was. An existing file keeps its permission
// bits; a new one is runnable when `executable`. Empty on success, else why it failed.
std::string ReplaceFile(const std::string& path, std::initializer_list<std::string_view> parts,
                        bool executable);

// The error number of the last failed system call.
int LastError();

}  // namespace platform::os
