// What the tests expect of the system they run on where Windows and POSIX differ: the run bit, and
// the error numbers the launcher shows (the system's own: errno values, or GetLastError codes).
#pragma once

#include <cerrno>

namespace testsupport {

#ifdef _WIN32
// Windows keeps no run bit for a file (its stat makes one up from the name's extension).
inline constexpr bool kFilesHaveRunBits = false;
inline constexpr int kErrorExists = 183;      // ERROR_ALREADY_EXISTS
inline constexpr int kErrorNotAFolder = 267;  // ERROR_DIRECTORY
#else
inline constexpr bool kFilesHaveRunBits = true;
inline constexpr int kErrorExists = EEXIST;
inline constexpr int kErrorNotAFolder = ENOTDIR;
#endif

}  // namespace testsupport
