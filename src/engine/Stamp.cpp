#include "engine/Stamp.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace engine {

namespace {

String ErrorText(const String& what, const String& path) {
  return what + ' ' + path + std::string(". ") + platform::ValidUtf8(std::strerror(errno));
}

}  // namespace

String StampFilePath(const String& launcherFolder, const String& gamePath) {
  const String folder = gamePath.substr(0, gamePath.rfind('\\') + 1);
  return launcherFolder + platform::ToSystemPath(folder) + std::string("data.dat");
}

void ReadStamp(const String& path, double& stamp) {
  if (!platform::FileExists(path)) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw platform::EFOpenError(ErrorText(std::string("Cannot open file"), path));
  uint8_t bytes[8] = {};
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  (void)n;  // a short file leaves the missing high-order bytes 0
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
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  if (f) ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw platform::EFCreateError(ErrorText(std::string("Cannot create file"), path));
}

}  // namespace engine
