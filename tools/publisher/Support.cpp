/*
 * Gives the publisher's steps their file handling, with failures passed on as errno or as a
 * Refusal. ReplaceAtomically ties the pieces together: CreateTemp opens a file beside the target,
 * Fd owns the descriptor, and FsyncFolder follows the rename. The functions that report through
 * errno need it read before another system call can change it.
 */
#include "Support.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "Names.h"
#include "platform/Files.h"
#include "platform/System.h"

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
  // The character after the root must be a separator: "/srv/site2" starts with "/srv/site" but has
  // "2" at index 9, so it is outside. A root ending in "/" already supplies it.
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
  // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
  // caller.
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
    // Saved because RemoveFolder may overwrite the errno the caller is to see.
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

void ReplaceAtomically(const std::filesystem::path& site, const std::string& name,
                       std::string_view bytes) {
  const std::filesystem::path target = site / name;
  const std::filesystem::path temp =
      site /
      ("." + name + ".~publish-" + std::to_string(platform::os::CurrentProcessId()) + ".tmp");
  Fd fd(CreateTemp(temp));
  if (fd.get() < 0) {
    throw Refusal("cannot create " + platform::Utf8Path(temp) + ": " + SystemError(errno));
  }
  // The order matters: the bytes are flushed before the rename makes them visible under the final
  // name. Close takes the released descriptor, so Fd does not close it again.
  if (!platform::WriteAll(fd.get(), bytes.data(), bytes.size()) ||
      !platform::os::FlushFile(fd.get()) || !platform::os::CloseFile(fd.release()) ||
      !platform::os::RenameReplacing(platform::Utf8Path(temp), platform::Utf8Path(target))) {
    const int error = errno;
    platform::os::RemoveFile(platform::Utf8Path(temp));
    throw Refusal("cannot write " + platform::Utf8Path(target) + ": " + SystemError(error));
  }
  FsyncFolder(site);
}

}  // namespace publisher
