// Reading the game folder: every file a client will be offered, or a refusal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publisher {

struct Source {
  std::string rel;  // relative path, "/" separators
  std::filesystem::path abs;
  uint64_t size = 0;
};

// The regular files below `root` (canonical), sorted by path. Links that stay inside the tree are
// followed; a link leading out of it or nowhere, a link loop, a special file or a name a client
// cannot request is refused (Refusal).
std::vector<Source> ScanGame(const std::filesystem::path& root);

}  // namespace publisher
