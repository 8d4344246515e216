#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace platform {

String ToSystemPath(const String& listPath) {
  String path = listPath;
  path.replace(u'\\', u'/');
  return path;
}

bool FileExists(const String& path) {
  struct stat st {};
  return stat(path.toUtf8().constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const String& path) {
  struct stat st {};
  return stat(path.toUtf8().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const String& path) {
  return mkdir(path.toUtf8().constData(), 0777) == 0;
}

bool ForceFolders(const String& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()), ec);
  if (ec) errno = ec.value();
  return !ec || FolderExists(path);
}

int CreateFile(const std::string& path, bool readBack) {
  const int access = readBack ? O_RDWR : O_WRONLY;
  return ::open(path.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool WriteAll(int fd, const char* data, size_t size, size_t* written) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  return done == size;
}

String LastErrorText() {
  return String::number(errno);
}

}  // namespace platform
