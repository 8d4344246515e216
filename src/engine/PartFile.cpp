/*
 * Writes a downloaded file as a part in a working folder and moves it to its listed place once it
 * is complete. A part is created, filled by writes or through a memory mapping, then committed or
 * discarded; it owns its descriptor, its mapping and the file on disk until then. Listed paths are
 * split into folder and name, and the folder is opened beneath the game folder, so that the
 * following step works on that open folder and not on a path that could lead elsewhere. Failures
 * are reported through errno, which the cleanup steps take care to preserve.
 */
#include "engine/PartFile.h"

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

// "data\maps\a.bin" gives the folder "data/maps" and the name "a.bin"; a path without a folder
// gives an empty one.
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
  platform::os::CloseFile(fd);
  errno = saved;
}

// True when `folder` holds a regular file named `name`; false with errno set otherwise.
bool HoldsRegularFile(int folder, const std::string& name) {
  platform::os::EntryStatus status;
  if (!platform::os::StatusIn(folder, name, status)) return false;
  if (status.kind == platform::os::EntryKind::File) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

std::string PartsFolder(const std::string& gameFolder) {
  // Nothing is put between the two, so `gameFolder` must end in a separator.
  return gameFolder + kPartsFolder;
}

std::string PartPath(const std::string& gameFolder, size_t index, const char* suffix) {
  return PartsFolder(gameFolder) + '/' + std::to_string(index) + suffix;
}

void RemoveParts(const std::string& gameFolder) {
  platform::RemoveTree(PartsFolder(gameFolder));
}

// Asks for the margin, `copyBytes` and the larger of the listed size and the size of the file now
// in place. With 10 MB listed, 40 MB in place and 5 MB to copy, 45 MB must be free beyond the
// margin. The margin is compared first so that the unsigned subtraction cannot wrap.
bool RoomBesidePart(const std::string& gameFolder, const File& entry, uint64_t copyBytes) {
  uint64_t free = 0;
  if (!platform::FreeSpace(gameFolder, free)) return false;
  uint64_t decoded = static_cast<uint64_t>(entry.Size);
  const std::filesystem::path target =
      platform::FileSystemPath(gameFolder + platform::ToSystemPath(entry.Path));
  std::error_code error;
  if (std::filesystem::is_regular_file(target, error)) {
    const uintmax_t old = std::filesystem::file_size(target, error);
    // If the old size cannot be read, the listed size stands.
    if (!error) decoded = std::max(decoded, static_cast<uint64_t>(old));
  }
  // Both terms are below 2^63, so their sum cannot wrap.
  return free > kFreeSpaceMargin && free - kFreeSpaceMargin >= copyBytes + decoded;
}

bool TargetWritable(const std::string& gameFolder, const String& path, String& link) {
  const Place place = PlaceOf(path);
  std::string escaping;
  const int folder = platform::OpenFolderBeneath(gameFolder, place.folder, &escaping);
  if (folder < 0) {
    // EXDEV marks a path that leaves the game folder through a link, which is named for the
    // caller; other failures leave `link` as it was.
    if (errno == EXDEV) link = ListForm(escaping);
    return false;
  }
  bool writable = true;
  platform::os::EntryStatus status;
  // A missing entry counts as writable, as there is nothing in the way. So does a link, since
  // Commit replaces the link itself.
  if (platform::os::StatusIn(folder, place.name, status)) {
    if (status.kind == platform::os::EntryKind::Folder) {
      errno = EISDIR;
      writable = false;
    } else if (status.kind == platform::os::EntryKind::File) {
      writable = platform::os::WritableIn(folder, place.name);
    }
  }
  CloseKeepingError(folder);
  return writable;
}

bool MakeListedFolder(const std::string& gameFolder, const String& path) {
  const int existing = platform::OpenFolderBeneath(gameFolder, platform::ToSystemPath(path));
  if (existing >= 0) {
    platform::os::CloseFile(existing);
    return true;
  }
  // The path leads outside the game folder, so nothing may be created along it.
  if (errno == EXDEV) return false;
  const Place place = PlaceOf(path);
  const int parent = platform::OpenFolderBeneath(gameFolder, place.folder);
  if (parent < 0) return false;
  // Makes the last level only; the parent must exist already, or the call has failed above.
  const bool made = platform::os::CreateFolderIn(parent, place.name);
  CloseKeepingError(parent);
  return made;
}

ListedFolders::~ListedFolders() {
  if (fd_ >= 0) platform::os::CloseFile(fd_);
}

// Remembers the last folder asked for, so files listed together share one open. The descriptor
// stays owned by this object and is closed when another folder is asked for, so callers must
// neither close nor keep it. A failure is remembered too and repeats its errno without a new
// attempt.
int ListedFolders::Open(const std::string& folder) {
  if (!known_ || folder != folder_) {
    if (fd_ >= 0) platform::os::CloseFile(fd_);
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
  if (folder < 0) return -1;
  // Unlike the folder's descriptor, this one belongs to the caller.
  return platform::os::OpenRegularFileIn(folder, place.name);
}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      view_(std::exchange(other.view_, nullptr)),
      view_size_(std::exchange(other.view_size_, 0)) {
  // A moved-from string may still hold text, and Discard on the old object would then delete the
  // file that now belongs to this one.
  other.path_.clear();
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    // Closes and deletes the part held so far; without the self test above, assigning an object to
    // itself would lose its file.
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    view_ = std::exchange(other.view_, nullptr);
    view_size_ = std::exchange(other.view_size_, 0);
  }
  return *this;
}

bool PartFile::Create(const std::string& path, bool readBack) {
  Discard();
  fd_ = platform::OpenFileForWriting(path, readBack);
  // Only a missing folder is worth a second attempt; other errors are returned as they are.
  if (fd_ < 0 && errno == ENOENT) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (platform::ForceFolders(std::string(folder)))
      fd_ = platform::OpenFileForWriting(path, readBack);
  }
  // Set only on success, so that after a failed call Discard has no file to remove.
  if (fd_ >= 0) path_ = path;
  return fd_ >= 0;
}

bool PartFile::Write(const char* bytes, size_t n, size_t* written) {
  return platform::WriteAll(fd_, bytes, n, written);
}

char* PartFile::Map(uint64_t size) {
  // The file gets its full size before it is mapped, as touching a mapping beyond the file's end
  // would fault. A second mapping is refused while one is held.
  if (fd_ < 0 || view_ || !platform::os::ReserveFile(fd_, size)) return nullptr;
  view_ = static_cast<char*>(platform::os::MapFile(fd_, size, true));
  view_size_ = view_ ? size : 0;
  return view_;
}

// Cuts the file from its reserved size to what was really written: after Map(1000) and 730 bytes
// of output, Unmap(730) leaves 730. The view goes first, since Windows does not shrink a mapped
// file.
bool PartFile::Unmap(uint64_t length) {
  platform::os::UnmapFile(std::exchange(view_, nullptr), std::exchange(view_size_, 0));
  return fd_ >= 0 && platform::os::ResizeFile(fd_, length);
}

bool PartFile::Close() {
  // A mapped file cannot take another's name (Windows); a part is never moved while mapped.
  platform::os::UnmapFile(std::exchange(view_, nullptr), std::exchange(view_size_, 0));
  // Closing twice is no error, so Commit works on a part that was closed before.
  if (fd_ < 0) return true;
  return platform::os::CloseFile(std::exchange(fd_, -1));
}

bool PartFile::Commit(const std::string& gameFolder, const String& target) {
  // No part was created, or it has already been committed or discarded.
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  const Place place = PlaceOf(target);
  // A failed close can mean that written data was lost, so the part is then not moved and is
  // discarded below.
  const int folder = Close() ? platform::OpenFolderBeneath(gameFolder, place.folder) : -1;
  bool moved = false;
  if (folder >= 0) {
    // A file that was there before keeps its permission bits (a game program stays runnable).
    platform::os::EntryStatus old;
    if (platform::os::StatusIn(folder, place.name, old) &&
        old.kind == platform::os::EntryKind::File) {
      // Done on the part before the move, so the file has its permissions from the moment it
      // appears.
      platform::os::SetPermissionBits(path_, old.permissionBits);
    }
    // The move replaces a link where the file is listed, never what the link points to.
    moved = platform::os::MoveInto(path_, folder, place.name);
    CloseKeepingError(folder);
  }
  if (moved) {
    // The file now belongs to the game folder, and Discard must no longer remove anything.
    path_.clear();
  } else {
    // Discard makes system calls of its own, which could replace the error that explains the
    // failed move.
    const int saved = errno;
    Discard();
    errno = saved;
  }
  return moved;
}

void PartFile::Discard() {
  platform::os::UnmapFile(std::exchange(view_, nullptr), std::exchange(view_size_, 0));
  // Closed before it is removed, because Windows may refuse to delete a file that is still open.
  if (fd_ >= 0) platform::os::CloseFile(std::exchange(fd_, -1));
  if (!path_.empty()) platform::os::RemoveFile(path_);
  path_.clear();
}

}  // namespace engine
