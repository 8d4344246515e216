#include "platform/Files.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <algorithm>

namespace platform {

std::filesystem::path FileSystemPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

String ToSystemPath(const String& listPath) {
  String path = listPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool FileExists(const String& path) {
  return os::FileExists(path);
}

bool FolderExists(const String& path) {
  return os::FolderExists(path);
}

bool CreateFolder(const String& path) {
  return os::CreateFolder(path);
}

bool ForceFolders(const String& path) {
  return os::ForceFolders(path);
}

namespace {

// Rounds of removal, kRemovePause apart, before what is left is given up: a file that another
// process still holds open (an antivirus scan, a program that has just ended under Wine) goes
// once that process lets go.
constexpr int kRemoveRounds = 20;
constexpr std::chrono::milliseconds kRemovePause{25};

void RemoveEntry(const std::string& path);

void RemoveFolderContents(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(FileSystemPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(Utf8Path(it->path()));
  }
  for (const std::string& entry : entries) RemoveEntry(entry);
}

void RemoveEntry(const std::string& path) {
  os::PathStatus status;
  if (!os::StatusOfPath(path, false, status)) return;
  if (status.kind == os::EntryKind::Folder && !status.link) {
    RemoveFolderContents(path);
    os::RemoveFolder(path);
  } else if (!os::RemoveFile(path) && status.link) {
    os::RemoveFolder(path);  // a folder's link (a junction on Windows) goes as a folder
  }
}

}  // namespace

// std::filesystem::remove_all is not used: with MinGW's library it spins for ever when an entry
// it has listed is gone by the time it removes it (a file whose deletion was still pending).
bool RemoveTree(const String& path) {
  os::PathStatus status;
  for (int round = 0; round < kRemoveRounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(kRemovePause);
    RemoveEntry(path);
    if (!os::StatusOfPath(path, false, status) && errno == ENOENT) return true;
  }
  return false;
}

String LastErrorText() {
  return std::to_string(os::LastError());
}

}  // namespace platform
