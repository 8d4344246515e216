#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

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

namespace {

// The path with every link and "." resolved; empty with errno set when a part of it is missing.
std::string Canonical(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsBeneath(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The first link on the way to `relative` that resolves to a place outside `root`.
std::string LinkLeadingOut(const std::string& root, const std::string& canonicalRoot,
                           const std::string& relative) {
  std::string prefix;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    prefix = relative.substr(0, end);
    struct stat st {};
    const std::string full = root + "/" + prefix;
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const std::string target = Canonical(full);
      if (target.empty() || !IsBeneath(target, canonicalRoot)) return prefix;
    }
    start = end + 1;
  }
  return relative;
}

}  // namespace

int OpenFolderBeneath(const std::string& root, const std::string& relative, std::string* link) {
  const std::string canonical_root = Canonical(root);
  if (canonical_root.empty()) return -1;
  const std::string target = Canonical(relative.empty() ? root : root + "/" + relative);
  if (target.empty()) return -1;
  if (!IsBeneath(target, canonical_root)) {
    if (link) *link = LinkLeadingOut(root, canonical_root, relative);
    errno = EXDEV;
    return -1;
  }
  // The resolved path has no link left: walk it without following any, so that a link put in
  // its way meanwhile stops the walk instead of leading it elsewhere.
  int fd = ::open(canonical_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string rest =
      target.size() > canonical_root.size() ? target.substr(canonical_root.size()) : "";
  for (size_t start = 0; fd >= 0 && start < rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      const std::string name = rest.substr(start, end - start);
      const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fd = next;
    }
    start = end + 1;
  }
  return fd;
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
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
