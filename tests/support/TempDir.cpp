#include "TempDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {
// Names tried before giving up: a clash is rare, an endless one means something is wrong.
constexpr int kNameAttempts = 100;

std::string RandomName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = "dusk-test-";
  for (int i = 0; i < 10; ++i) name += digits[random() % (sizeof digits - 1)];
  return name;
}
}  // namespace

// A folder of a new random name (create_directory is false for one that exists), for this user
// only, as mkdtemp makes it.
TempDir::TempDir() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = temp / RandomName();
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no new temporary folder in " + temp.string());
}

TempDir::~TempDir() {
  platform::RemoveTree(platform::Utf8Path(path_));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path file = platform::FileSystemPath(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(platform::FileSystemPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace testsupport
