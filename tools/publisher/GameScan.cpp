#include "GameScan.h"

#include <sys/stat.h>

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
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0)
      throw Refusal("cannot read GAME_DIR " + platform::Utf8Path(root_));
    ancestors_.push_back({st.st_dev, st.st_ino});
    Walk(root_, "");
    std::sort(sources_.begin(), sources_.end(),
              [](const Source& a, const Source& b) { return a.rel < b.rel; });
    return std::move(sources_);
  }

 private:
  void Walk(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(platform::Utf8Path(it->path().filename()));
    }
    if (ec) {
      throw Refusal("cannot read the folder \"" + Printable(prefix.empty() ? "." : prefix) +
                    "\" of GAME_DIR: " + ec.message());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      const fs::path abs = dir / platform::FileSystemPath(name);
      if (const std::string problem = PathProblem(rel); !problem.empty()) RefuseName(rel, problem);

      struct stat st {};
      if (::lstat(abs.c_str(), &st) != 0) RefuseName(rel, "cannot be read: " + SystemError(errno));
      if (S_ISLNK(st.st_mode)) {
        const fs::path target = fs::canonical(abs, ec);
        if (ec) RefuseName(rel, "a symbolic link that leads nowhere (" + ec.message() + ")");
        if (!IsInside(target, root_)) {
          RefuseName(rel, "a symbolic link that leads outside GAME_DIR, to " +
                              Printable(platform::Utf8Path(target)));
        }
        if (::stat(abs.c_str(), &st) != 0) {
          RefuseName(rel, "cannot be read: " + SystemError(errno));
        }
      }
      if (S_ISDIR(st.st_mode)) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
          RefuseName(rel, "a symbolic link that leads back into a folder that holds it (a loop)");
        }
        ancestors_.push_back(id);
        Walk(abs, rel);
        ancestors_.pop_back();
      } else if (S_ISREG(st.st_mode)) {
        sources_.push_back({rel, abs, static_cast<uint64_t>(st.st_size)});
      } else {
        RefuseName(rel, "neither a regular file nor a folder");
      }
    }
  }

  fs::path root_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
  std::vector<Source> sources_;
};

}  // namespace

std::vector<Source> ScanGame(const fs::path& root) {
  return Scanner(root).Scan();
}

}  // namespace publisher
