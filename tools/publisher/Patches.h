// Delta patches: for every file that changed, zstd patches from its last published versions to
// the new one, so that a launcher holding an old version downloads what changed, not the copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ListWriter.h"
#include "PatchHistory.h"
#include "PatchList.h"

namespace publisher {

// The most versions per path a site may keep patches from.
inline constexpr unsigned kMaxPatchVersions = 16;
// A patch larger than this share of the file's ".bz2" copy is not published: the copy costs
// little more and decodes without the old file.
inline constexpr double kPatchCopyShare = 0.5;

// The patch that turns `old` into `fresh`: one zstd frame with `old` as its reference prefix,
// long-distance matching, a window that covers both and the content size set. nullopt when it
// would be larger than `limit` bytes; std::runtime_error when zstd fails otherwise.
std::optional<std::string> MakePatch(std::string_view old, std::string_view fresh, size_t limit);

// Why `history` cannot hold the versions for `patches` (given the canonical GAME_DIR and
// SITE_DIR); empty when it can.
std::string HistoryProblem(unsigned patches, const std::optional<std::filesystem::path>& history,
                           const std::filesystem::path& game, const std::filesystem::path& site);

// A file of this publish, as the patches need it.
struct PatchSource {
  std::string rel;  // "/" separators
  std::filesystem::path file;
  Digest hash{};
  int64_t copySize = 0;
  int64_t plainSize = 0;
};

// The patches of one publish, in the order the site needs them: Make (nothing served changes),
// PutInPlace (patch files, before any list), WriteList (before "files.xml"), Finish (after it).
// With `keep` 0 the site's patches are removed by Finish.
class PatchPublish {
 public:
  PatchPublish(std::filesystem::path site, unsigned keep,
               std::optional<std::filesystem::path> history);

  // Records each file's version in the history and makes the missing patches into temporary
  // files in the site, `threads` at a time, largest first; signs the list with `signingKey`
  // when given. Refused (Refusal) when a file or the history cannot be read or written.
  void Make(const std::vector<PatchSource>& sources, unsigned threads,
            const std::optional<std::string>& signingKey);
  // Renames the new patch files into place.
  void PutInPlace();
  // Writes "patches.xml" (its signature first when signed; a stale signature removed after it).
  void WriteList();
  // Saves the history, deletes patches and versions no longer listed, and returns the summary
  // line ("" when the site has no patches and had none).
  std::string Finish();
  // Removes what Make created in the site.
  void Discard();

 private:
  struct Task;
  void RunTasks(std::vector<Task>& tasks, unsigned threads);

  std::filesystem::path site_;
  unsigned keep_;
  std::optional<PatchHistory> history_;
  std::vector<PatchEntry> listed_;
  std::vector<PatchEntry> previous_;
  std::map<std::string, std::vector<Digest>> versions_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> made_;  // temp, target
  bool createdFolder_ = false;
  std::string document_;
  std::string signature_;
  size_t madeCount_ = 0, reused_ = 0, skipped_ = 0;
  std::chrono::steady_clock::duration spent_{};
};

}  // namespace publisher
