#include "engine/PartFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/Files.h"

namespace engine {

namespace {

struct Place {
  std::string folder;  // file-system form, "" for the game folder itself
  std::string name;
};

Place PlaceOf(const String& listPath) {
  const std::string path = platform::ToSystemPath(listPath);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

String ListForm(const std::string& systemPath) {
  String path = std::string(systemPath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Closes `fd` keeping the errno of the call that failed before it.
void CloseKeepingError(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// True when `folder` holds a regular file named `name`; false with errno set otherwise.
bool HoldsRegularFile(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

std::string PartsFolder(const std::string& gameFolder) {
  return gameFolder + kPartsFolder;
}

std::string PartPath(const std::string& gameFolder, size_t index, const char* suffix) {
  return PartsFolder(gameFolder) + '/' + std::to_string(index) + suffix;
}

void RemoveParts(const std::string& gameFolder) {
  std::error_code ignored;
  std::filesystem::remove_all(PartsFolder(gameFolder), ignored);
}

bool TargetWritable(const std::string& gameFolder, const String& path, String& link) {
  const Place place = PlaceOf(path);
  std::string escaping;
  const int folder = platform::OpenFolderBeneath(gameFolder, place.folder, &escaping);
  if (folder < 0) {
    if (errno == EXDEV) link = ListForm(escaping);
    return false;
  }
  bool writable = true;
  struct stat st {};
  if (::fstatat(folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      writable = false;
    } else if (S_ISREG(st.st_mode)) {
      // Opened without truncating, only to learn whether it may be replaced now.
      const int fd =
          ::openat(folder, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        writable = false;
      } else {
        ::close(fd);
      }
    }
  }
  CloseKeepingError(folder);
  return writable;
}

bool MakeListedFolder(const std::string& gameFolder, const String& path) {
  const int existing = platform::OpenFolderBeneath(gameFolder, platform::ToSystemPath(path));
  if (existing >= 0) {
    ::close(existing);
    return true;
  }
  if (errno == EXDEV) return false;
  const Place place = PlaceOf(path);
  const int parent = platform::OpenFolderBeneath(gameFolder, place.folder);
  if (parent < 0) return false;
  const bool made = ::mkdirat(parent, place.name.c_str(), 0777) == 0;
  CloseKeepingError(parent);
  return made;
}

ListedFolders::~ListedFolders() {
  if (fd_ >= 0) ::close(fd_);
}

int ListedFolders::Open(const std::string& folder) {
  if (!known_ || folder != folder_) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = platform::OpenFolderBeneath(gameFolder_, folder);
    error_ = errno;
    folder_ = folder;
    known_ = true;
  }
  if (fd_ < 0) errno = error_;
  return fd_;
}

bool ListedFileExists(ListedFolders& folders, const String& path) {
  const Place place = PlaceOf(path);
  const int folder = folders.Open(place.folder);
  return folder >= 0 && HoldsRegularFile(folder, place.name);
}

int OpenListedFile(ListedFolders& folders, const String& path) {
  const Place place = PlaceOf(path);
  const int folder = folders.Open(place.folder);
  if (folder < 0 || !HoldsRegularFile(folder, place.name)) return -1;
  // Only a regular file is opened: opening a FIFO or a device could block or act on a device.
  int fd = ::openat(folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Swapped for something else meanwhile.
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EINVAL;
  }
  return fd;
}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
  other.path_.clear();
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

bool PartFile::Create(const std::string& path) {
  Discard();
  fd_ = platform::CreateFile(path);
  if (fd_ < 0 && errno == ENOENT) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (platform::ForceFolders(std::string(folder))) fd_ = platform::CreateFile(path);
  }
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

bool PartFile::Write(const char* bytes, size_t n, size_t* written) {
  return platform::WriteAll(fd_, bytes, n, written);
}

bool PartFile::Close() {
  if (fd_ < 0) return true;
  return ::close(std::exchange(fd_, -1)) == 0;
}

bool PartFile::Commit(const std::string& gameFolder, const String& target) {
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  const Place place = PlaceOf(target);
  const int folder = Close() ? platform::OpenFolderBeneath(gameFolder, place.folder) : -1;
  bool moved = false;
  if (folder >= 0) {
    // A file that was there before keeps its permission bits (a game program stays runnable).
    struct stat old {};
    if (::fstatat(folder, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
      ::chmod(path_.c_str(), old.st_mode & 07777);
    }
    // The rename replaces a link where the file is listed, never what the link points to.
    moved = ::renameat(AT_FDCWD, path_.c_str(), folder, place.name.c_str()) == 0;
    CloseKeepingError(folder);
  }
  if (moved) {
    path_.clear();
  } else {
    const int saved = errno;
    Discard();
    errno = saved;
  }
  return moved;
}

void PartFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace engine
