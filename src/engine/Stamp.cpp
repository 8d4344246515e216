/*
 * Stores one double as eight bytes, lowest byte first, and builds the paths of files that sit
 * beside the game program. Paths start from the list's form with "\" separators; BesideGameProgram
 * converts the folder part to the system's form before it appends the name.
 */
#include "engine/Stamp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace engine {

namespace {

String ErrorText(const String& what, const String& path) {
  return what + ' ' + path + std::string(". ") + platform::ValidUtf8(std::strerror(errno));
}

// The folder part of the game program's list path, with its trailing "\\" (empty at the top).
String GameProgramFolder(const String& gamePath) {
  // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the folder is empty;
  // "bin\game.exe" gives "bin\".
  return gamePath.substr(0, gamePath.rfind('\\') + 1);
}

}  // namespace

String BesideGameProgram(const String& launcherFolder, const String& gamePath, const char* name) {
  return launcherFolder + platform::ToSystemPath(GameProgramFolder(gamePath)) + name;
}

String StampListPath(const String& gamePath) {
  return GameProgramFolder(gamePath) + kStampName;
}

String StampFilePath(const String& launcherFolder, const String& gamePath) {
  return BesideGameProgram(launcherFolder, gamePath, kStampName);
}

void ReadStamp(const String& path, double& stamp) {
  if (!platform::FileExists(path)) return;
  const int fd = platform::os::OpenFileForReading(path);
  if (fd < 0) throw platform::EFOpenError(ErrorText(std::string("Cannot open file"), path));
  // A short file leaves the missing high-order bytes 0.
  uint8_t bytes[8] = {};
  // One read may return fewer bytes than asked, so reading goes on until all eight are in or a
  // read gives nothing or fails.
  for (size_t got = 0; got < sizeof bytes;) {
    const int64_t n =
        platform::os::ReadSome(fd, reinterpret_cast<char*>(bytes) + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  platform::os::CloseFile(fd);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  std::memcpy(&stamp, &bits, sizeof stamp);
}

void WriteStamp(const String& path, double stamp) {
  uint64_t bits;
  std::memcpy(&bits, &stamp, sizeof bits);
  uint8_t bytes[8];
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
  const int fd = platform::OpenFileForWriting(path);
  bool ok = fd >= 0 && platform::WriteAll(fd, reinterpret_cast<const char*>(bytes), sizeof bytes);
  // CloseFile stands left of && so that the descriptor is closed even after a failed write; a
  // failed close counts as a failed write too.
  if (fd >= 0) ok = platform::os::CloseFile(fd) && ok;
  if (!ok) throw platform::EFCreateError(ErrorText(std::string("Cannot create file"), path));
}

}  // namespace engine
