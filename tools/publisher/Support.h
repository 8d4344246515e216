// Small pieces the publisher's steps share: its error, file descriptors, whole writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace publisher {

// A refusal or failure with the message the user sees; nothing in the site has changed.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refuses the file at `rel` (relative path, "/" separators) for `reason`.
[[noreturn]] void RefuseName(std::string_view rel, const std::string& reason);

std::string SystemError(int error);

// True when `canonical` is `root` or lies below it (both canonical).
bool IsInside(const std::filesystem::path& canonical, const std::filesystem::path& root);

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  int release();

 private:
  int fd_;
};

// What the web server needs of the site's files and folders, whatever the publisher's umask.
inline constexpr uint32_t kSiteFileMode = 0644;
inline constexpr uint32_t kSiteFolderMode = 0755;

// Creates `path` for writing, readable by the web server (kSiteFileMode whatever the umask); -1
// on failure.
int CreateTemp(const std::filesystem::path& path);
// Creates the folder `path` (its parent must exist) with kSiteFolderMode whatever the umask; false
// with errno set when it cannot be created (EEXIST when it is there already).
bool CreateSiteFolder(const std::filesystem::path& path);
// Flushes a folder's entries (after renames into it) to disk.
void FsyncFolder(const std::filesystem::path& path);
// Writes `bytes` as site/name through a temporary file in the same folder, flushed, and an atomic
// rename; a Refusal when that fails, with the temporary file removed.
void ReplaceAtomically(const std::filesystem::path& site, const std::string& name,
                       std::string_view bytes);

}  // namespace publisher
