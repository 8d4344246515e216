/*
 * Walks the game folder depth first and collects its regular files with their sizes. Scan notes
 * the identity of the root, Walk calls itself for each subfolder, and the result is sorted at the
 * end. The first entry that cannot be offered throws and ends the whole scan, so a caller never
 * gets a partial list. The code after each RefuseName call counts on it not returning.
 */
#include "GameScan.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "Names.h"
#include "Support.h"
#include "platform/Files.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

class Scanner {
 public:
  explicit Scanner(fs::path root) : root_(std::move(root)) {}

  std::vector<Source> Scan() {
    platform::os::PathStatus st;
    if (!platform::os::StatusOfPath(platform::Utf8Path(root_), true, st))
      throw Refusal("cannot read GAME_DIR " + platform::Utf8Path(root_));
    // The root is the first ancestor, so a link back to it is caught as a loop.
    ancestors_.push_back({st.volume, st.id});
    Walk(root_, "");
    // Walking in name order is not path order: folder "a" is visited before "a.txt", yet "a.txt"
    // sorts before "a/x" because "." comes before "/".
    std::sort(sources_.begin(), sources_.end(),
              [](const Source& a, const Source& b) { return a.rel < b.rel; });
    return std::move(sources_);
  }

 private:
  void Walk(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    // increment(ec) reports an error through `ec`, where ++ would throw; the test below then
    // covers opening and reading the folder.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(platform::Utf8Path(it->path().filename()));
    }
    if (ec) {
      throw Refusal("cannot read the folder \"" + Printable(prefix.empty() ? "." : prefix) +
                    "\" of GAME_DIR: " + ec.message());
    }
    // Folders are listed in no fixed order; sorting makes the same entry the first one refused on
    // each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      const fs::path abs = dir / platform::FileSystemPath(name);
      if (const std::string problem = PathProblem(rel); !problem.empty()) RefuseName(rel, problem);

      const std::string absText = platform::Utf8Path(abs);
      platform::os::PathStatus st;
      // Does not follow links, as otherwise st.link could not tell that the entry is one.
      if (!platform::os::StatusOfPath(absText, false, st))
        RefuseName(rel, "cannot be read: " + SystemError(errno));
      if (st.link) {
        const fs::path target = fs::canonical(abs, ec);
        if (ec) RefuseName(rel, "a symbolic link that leads nowhere (" + ec.message() + ")");
        if (!IsInside(target, root_)) {
          RefuseName(rel, "a symbolic link that leads outside GAME_DIR, to " +
                              Printable(platform::Utf8Path(target)));
        }
        // Replaces the link's status with its target's, so the kind, size and identity used below
        // are those of what it points to.
        if (!platform::os::StatusOfPath(absText, true, st)) {
          RefuseName(rel, "cannot be read: " + SystemError(errno));
        }
      }
      if (st.kind == platform::os::EntryKind::Folder) {
        const std::pair<uint64_t, uint64_t> id{st.volume, st.id};
        // Only the folders open at this moment are compared. Two links to the same folder side by
        // side are both walked; only a way back into a holder is refused.
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
          RefuseName(rel, "a symbolic link that leads back into a folder that holds it (a loop)");
        }
        ancestors_.push_back(id);
        Walk(abs, rel);
        ancestors_.pop_back();
      } else if (st.kind == platform::os::EntryKind::File) {
        // `abs` stays the path inside the tree, even for a link.
        sources_.push_back({rel, abs, st.size});
      } else {
        RefuseName(rel, "neither a regular file nor a folder");
      }
    }
  }

  fs::path root_;
  std::vector<std::pair<uint64_t, uint64_t>> ancestors_;
  std::vector<Source> sources_;
};

}  // namespace

std::vector<Source> ScanGame(const fs::path& root) {
  return Scanner(root).Scan();
}

}  // namespace publisher
