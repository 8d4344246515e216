#include "Support.h"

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
  if (fd_ >= 0) platform::os::CloseFile(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::os::CloseFile(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  return std::exchange(fd_, -1);
}

int CreateTemp(const std::filesystem::path& path) {
  const std::string name = platform::Utf8Path(path);
  int fd = platform::os::CreateNewFile(name, kSiteFileMode);
  if (fd < 0 && errno == EEXIST) {  // left behind by a crashed publish with the same process id
    platform::os::RemoveFile(name);
    fd = platform::os::CreateNewFile(name, kSiteFileMode);
  }
  return fd;
}

bool CreateSiteFolder(const std::filesystem::path& path) {
  const std::string name = platform::Utf8Path(path);
  if (!platform::os::CreateFolder(name)) return false;
  if (!platform::os::SetPermissionBits(name, kSiteFolderMode)) {
    const int error = errno;
    platform::os::RemoveFolder(name);
    errno = error;
    return false;
  }
  return true;
}

void FsyncFolder(const std::filesystem::path& path) {
  platform::os::FlushFolder(platform::Utf8Path(path));
}

}  // namespace publisher
