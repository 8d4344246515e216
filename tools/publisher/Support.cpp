#include "Support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Names.h"
#include "platform/Files.h"

namespace publisher {

void RefuseName(std::string_view rel, const std::string& reason) {
  throw Refusal("refused \"" + Printable(rel) + "\": " + reason);
}

std::string SystemError(int error) {
  return std::strerror(error);
}

bool IsInside(const std::filesystem::path& canonical, const std::filesystem::path& root) {
  const std::string c = platform::Utf8Path(canonical);
  const std::string r = platform::Utf8Path(root);
  return c == r || (c.size() > r.size() && c.compare(0, r.size(), r) == 0 &&
                    (r.back() == '/' || c[r.size()] == '/'));
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  return std::exchange(fd_, -1);
}

ssize_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int CreateTemp(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSiteFileMode);
  if (fd < 0 && errno == EEXIST) {  // left behind by a crashed publish with the same process id
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSiteFileMode);
  }
  if (fd >= 0 && ::fchmod(fd, kSiteFileMode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

bool CreateSiteFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), kSiteFolderMode) != 0) return false;
  if (::chmod(path.c_str(), kSiteFolderMode) != 0) {
    const int error = errno;
    ::rmdir(path.c_str());
    errno = error;
    return false;
  }
  return true;
}

void FsyncFolder(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace publisher
