#include "platform/Files.h"

#include <algorithm>

namespace platform {

std::filesystem::path FileSystemPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

String ToSystemPath(const String& listPath) {
  String path = listPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool FileExists(const String& path) {
  return os::FileExists(path);
}

bool FolderExists(const String& path) {
  return os::FolderExists(path);
}

bool CreateFolder(const String& path) {
  return os::CreateFolder(path);
}

bool ForceFolders(const String& path) {
  return os::ForceFolders(path);
}

String LastErrorText() {
  return std::to_string(os::LastError());
}

}  // namespace platform
