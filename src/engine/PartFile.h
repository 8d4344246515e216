// The one way fetched bytes reach the game folder. A fetched file is written to a part file in the
// parts folder and takes its target's place only once the decoder has verified it; a part that
// failed is removed and the old file stays as it was. Targets are reached beneath the game folder
// only: no link is followed out of it, and a link where a file is listed is replaced by the new
// file, never written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/File.h"
#include "platform/String.h"

namespace engine {

using platform::String;

// The folder, in the game folder, where entries are written before they take their place.
constexpr const char* kPartsFolder = ".dusk-downloads";
std::string PartsFolder(const std::string& gameFolder);
// The file in that folder named for the list entry at `index` with `suffix`, in file-system form.
std::string PartPath(const std::string& gameFolder, size_t index, const char* suffix);
// Removes the parts folder with whatever an earlier run left in it.
void RemoveParts(const std::string& gameFolder);

// Free space left over when a second copy of an entry's compressed bytes is written beside its
// part (the block decoder's spool, a held copy), for everything else on the disk.
constexpr uint64_t kFreeSpaceMargin = 16 << 20;
// True when the disk holding `gameFolder` has room for `copyBytes` more compressed bytes of
// `entry` beside its decoded part, taken to be as large as the listed size or as the file it
// replaces, whichever is larger; plus kFreeSpaceMargin. Such a copy must never cost the file
// itself its room.
bool RoomBesidePart(const std::string& gameFolder, const File& entry, uint64_t copyBytes);

// True when the listed file `path` (list form, beneath `gameFolder`) can take a new file:
// its folder is reached without a link leading out of the game folder, and a file there, if any,
// can be written (a running program cannot). False with errno set; when a folder link leads out,
// `link` receives that link's list path.
bool TargetWritable(const std::string& gameFolder, const String& path, String& link);

// Makes the folder `path` (list form) beneath `gameFolder` unless it is there; its parent must be.
// False with errno set (EXDEV when a folder link on the way leads out of the game folder).
bool MakeListedFolder(const std::string& gameFolder, const String& path);

// The folders of listed files reached beneath one game folder, the last one kept open: the list
// is sorted, so a check of many files walks each folder once instead of once per file.
class ListedFolders {
 public:
  explicit ListedFolders(std::string gameFolder) : gameFolder_(std::move(gameFolder)) {}
  ~ListedFolders();
  ListedFolders(const ListedFolders&) = delete;
  ListedFolders& operator=(const ListedFolders&) = delete;

  // The folder `folder` (file-system form, "" for the game folder) reached beneath the game
  // folder, owned by this object; -1 with errno set.
  int Open(const std::string& folder);

 private:
  std::string gameFolder_;
  std::string folder_;
  int fd_ = -1;
  int error_ = 0;
  bool known_ = false;
};

// True when the listed file `path` is a regular file reached beneath the game folder, looked at
// without opening it.
bool ListedFileExists(ListedFolders& folders, const String& path);

// The listed file `path` opened for reading when it is a regular file reached beneath the game
// folder; -1 with errno set otherwise (absent, a link, a FIFO, a device, or behind a link that
// leads out of the game folder).
int OpenListedFile(ListedFolders& folders, const String& path);

class PartFile {
 public:
  PartFile() = default;
  ~PartFile() { Discard(); }
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;

  // Creates (or empties) the part file `path`, making the parts folder when it is missing; open for
  // reading too when `readBack` (as a mapping needs). False with errno set.
  bool Create(const std::string& path, bool readBack = false);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends `n` bytes; false when a write fails, `written` receiving how many went out.
  bool Write(const char* bytes, size_t n, size_t* written = nullptr);
  // Makes the part `size` bytes long (above 0), its disk space taken, and maps it for writing,
  // when it was created with `readBack`; nullptr with errno set (ENOSPC when the disk has no room
  // for it).
  char* Map(uint64_t size);
  // Ends the mapping and cuts the part to its first `length` bytes; false with errno set.
  bool Unmap(uint64_t length);
  // Ends writing; the part stays until it is committed or discarded. False when closing failed.
  bool Close();
  // The verified part takes the place of the listed file `target` beneath `gameFolder`, keeping
  // the permission bits of the file it replaces. False with errno set; the part is then removed.
  bool Commit(const std::string& gameFolder, const String& target);
  // Removes the part; the target stays as it was.
  void Discard();

 private:
  int fd_ = -1;
  std::string path_;
  char* view_ = nullptr;
  uint64_t view_size_ = 0;
};

}  // namespace engine
