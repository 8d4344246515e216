#include "platform/Files.h"

namespace platform {

String ToSystemPath(const String& listPath) {
  String path = listPath;
  path.replace(u'\\', u'/');
  return path;
}

bool FileExists(const String& path) {
  return os::FileExists(path.toStdString());
}

bool FolderExists(const String& path) {
  return os::FolderExists(path.toStdString());
}

bool CreateFolder(const String& path) {
  return os::CreateFolder(path.toStdString());
}

bool ForceFolders(const String& path) {
  return os::ForceFolders(path.toStdString());
}

String LastErrorText() {
  return String::number(os::LastError());
}

}  // namespace platform
