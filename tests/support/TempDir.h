// A temporary folder that is removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Files.h"

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // `name` (UTF-8) inside the folder, as a UTF-8 path.
  std::string operator/(const std::string& name) const {
    return platform::Utf8Path(path_ / platform::FileSystemPath(name));
  }

 private:
  std::filesystem::path path_;
};

// Whole files at UTF-8 paths.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace testsupport
