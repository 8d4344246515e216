// A small tmpfs mounted for a test's life (the tests run as root), to fill a disk on purpose.
// Linux only.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at, const char* size = "size=4m") : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

  // Takes every free byte but `left` into the file `path`.
  static void FillBut(const std::string& path, uint64_t left) {
    uint64_t free = 0;
    ASSERT_TRUE(platform::FreeSpace(path.substr(0, path.rfind('/')), free));
    ASSERT_GT(free, left);
    std::ofstream(path, std::ios::binary) << std::string(free - left, 'b');
  }

  // Takes every free byte into the file `path`.
  static void Fill(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(4096, 'b');
    while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testsupport
