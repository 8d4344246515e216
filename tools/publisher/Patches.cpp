/*
 * Makes binary patches from earlier versions of a site's files to the current ones and publishes a
 * list of them. Make reads the history, decides per path which patches to reuse or build, has
 * threads build them as temporary files, and prepares the document in memory, signed when there is
 * a key. PutInPlace must then rename the files before WriteList names them. Finish comes last, as
 * it deletes patch files the new list lacks, while Discard clears up after an abandoned run.
 * Without history_, patches are off.
 */
#include "Patches.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "Copies.h"
#include "Md5.h"
#include "Names.h"
#include "PatchHistory.h"
#include "Support.h"
#include "engine/ListSignature.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

// Level 3 makes a patch of a 200 MB file in a few seconds; higher levels shave little off a patch
// of a few megabytes and take several times as long.
constexpr int kPatchLevel = 3;
// Caps the window at 2 GiB. When both files together are larger, the start of the old one lies out
// of reach for the end of the new.
constexpr int kPatchWindowLogMax = 31;

// The smallest window that reaches from the end of the new file back to the start of the old.
int WindowLogFor(uint64_t bytes) {
  // Starts at the smallest window zstd accepts and doubles it. For 3,000,000 bytes in all, 2^21 is
  // 2,097,152 and too small, so the result is 22.
  int log = ZSTD_cParam_getBounds(ZSTD_c_windowLog).lowerBound;
  while (log < kPatchWindowLogMax && (uint64_t{1} << log) < bytes) ++log;
  return log;
}

// zstd returns errors and sizes through the same size_t, so each result has to pass through here
// before it is used as a number.
void Check(size_t result, const char* what) {
  if (ZSTD_isError(result)) {
    throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(result));
  }
}

std::string PrintablePath(const fs::path& path) {
  return Printable(platform::Utf8Path(path));
}

// Writes `bytes` to the new file `path`, readable by the web server.
void WriteSiteFile(const fs::path& path, std::string_view bytes) {
  const int fd = CreateTemp(path);
  if (fd < 0) throw Refusal("cannot create " + PrintablePath(path) + ": " + SystemError(errno));
  const bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
  // Saved at once, because CloseFile may set errno itself. CloseFile stands first in the condition
  // below, so that the descriptor is closed even when writing failed.
  const int error = errno;
  if (!platform::os::CloseFile(fd) || !written) {
    std::error_code ec;
    fs::remove(path, ec);
    throw Refusal("cannot write " + PrintablePath(path) + ": " +
                  SystemError(written ? errno : error));
  }
}

void RemoveSiteFile(const fs::path& path) {
  std::error_code ec;
  // A file that was not there makes remove return false without an error, and that needs no
  // warning.
  if (!fs::remove(path, ec) && ec) {
    std::fprintf(stderr, "publish: warning: cannot remove %s: %s\n", PrintablePath(path).c_str(),
                 ec.message().c_str());
  }
}

// True for the name of a patch file (only those are ever removed from the patch folder: a game
// folder of the same name holds copies).
bool IsPatchFileName(const std::string& name) {
  Digest to{}, from{};
  // The length of 69 is tested first, which keeps name[32] and both substr calls within the name.
  return name.size() == 32 + 1 + 32 + 4 && name[32] == '-' && name.ends_with(".zst") &&
         DigestFromHex(name.substr(0, 32), to) && DigestFromHex(name.substr(33, 32), from);
}

// An old list that cannot be read does not stop the publish: it counts as empty, with a warning.
// Patches for changed files do not depend on it. A missing list is normal and passes silently.
std::vector<PatchEntry> ReadSitePatchList(const fs::path& site) {
  std::error_code ec;
  const fs::path path = site / kPatchListName;
  if (!fs::exists(path, ec)) return {};
  std::optional<std::vector<PatchEntry>> patches;
  try {
    patches = ParsePatchList(ReadWholeFile(path));
  } catch (const Refusal&) {
  }
  if (!patches) {
    std::fprintf(stderr,
                 "publish: warning: %s cannot be read; the patches of files that did not change "
                 "are dropped\n",
                 PrintablePath(path).c_str());
    return {};
  }
  return *patches;
}

// What identifies a patch of the list: the path, and the versions it joins.
using PatchKey = std::tuple<std::string, Digest, Digest>;

PatchKey KeyOf(const PatchEntry& p) {
  return {p.path, p.from, p.to};
}

std::string Seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

}  // namespace

std::string HistoryProblem(unsigned patches, const std::optional<fs::path>& history,
                           const fs::path& game, const fs::path& site) {
  if (patches == 0) return history ? "--history goes with --patches N (N from 1)" : "";
  if (!history) return "--patches needs --history DIR, the folder of published versions";
  std::error_code ec;
  // weakly_canonical also resolves a path whose last parts do not exist yet, so a history folder
  // still to be created can be compared with the others.
  const fs::path folder = fs::weakly_canonical(*history, ec);
  const std::string shown = Printable(platform::Utf8Path(*history));
  if (ec) return "--history " + shown + ": " + ec.message();
  // Both directions matter: a history inside the site would be served, and a site inside the
  // history would mix its files with the stored versions.
  if (IsInside(folder, site) || IsInside(site, folder)) {
    return "--history " + shown +
           " and SITE_DIR lie inside one another: the history is not to "
           "be served";
  }
  if (IsInside(folder, game)) return "--history " + shown + " lies inside GAME_DIR";
  return ForeignHistoryProblem(folder);
}

// Compresses `fresh` with `old` as a prefix zstd may refer back to, so that unchanged stretches
// cost almost nothing. Decoding needs exactly the same old bytes. The result is empty when the
// patch does not fit into `limit` bytes.
std::optional<std::string> MakePatch(std::string_view old, std::string_view fresh, size_t limit) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) throw std::runtime_error("zstd: out of memory");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kPatchLevel), "level");
  // Long-distance matching finds repeats far back in a large window, which is where the old file
  // lies as seen from the new one.
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "long");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog,
                               WindowLogFor(uint64_t{old.size()} + fresh.size())),
        "window");
  Check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1), "content size");
  // zstd keeps only a reference to `old`, which must stay alive until ZSTD_compress2 returns. The
  // prefix holds for one frame only.
  Check(ZSTD_CCtx_refPrefix(cctx.get(), old.data(), old.size()), "reference");
  // Uninitialised, so that only the pages the patch fills are ever touched.
  const size_t capacity = std::min(limit, ZSTD_compressBound(fresh.size()));
  std::unique_ptr<char[]> out(new char[std::max<size_t>(capacity, 1)]);
  const size_t size = ZSTD_compress2(cctx.get(), out.get(), capacity, fresh.data(), fresh.size());
  // ZSTD_compressBound is room enough for the whole input, so this error arises only when `limit`
  // is the smaller. It is the expected sign of a patch too large to be worth offering, not a
  // failure.
  if (ZSTD_isError(size) && ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall) {
    return std::nullopt;
  }
  Check(size, "compression");
  return std::string(out.get(), size);
}

// The patches of one path, made by one worker.
struct PatchPublish::Task {
  // Points into the vector given to Make, which must not change while the tasks exist.
  const PatchSource* source = nullptr;
  bool store = false;         // its version is not in the history yet
  std::vector<Digest> froms;  // versions to make a patch from
  // Results.
  std::vector<PatchEntry> made;
  // May be one longer than `made`, when writing the last patch failed.
  std::vector<fs::path> temps;  // of `made`, in the same order
  size_t skipped = 0;
  // An exception that left a thread would end the process, so the worker puts its text here and
  // Make reads it after the join.
  std::string error;
};

PatchPublish::PatchPublish(fs::path site, unsigned keep, std::optional<fs::path> history)
    : site_(std::move(site)), keep_(keep) {
  // Every later step looks at history_ to tell whether patches are on.
  if (keep_ > 0 && history) history_.emplace(*history);
}

void PatchPublish::Make(const std::vector<PatchSource>& sources, unsigned threads,
                        const std::optional<std::string>& signingKey) {
  if (!history_) return;
  const auto start = std::chrono::steady_clock::now();
  history_->Open();
  previous_ = ReadSitePatchList(site_);
  std::set<PatchKey> previouslyListed;
  for (const PatchEntry& p : previous_) previouslyListed.insert(KeyOf(p));
  const fs::path folder = site_ / kPatchFolder;
  // Only a folder made by this run is remembered, so that Discard leaves one that was there
  // before.
  if (CreateSiteFolder(folder)) {
    createdFolder_ = true;
  } else if (errno != EEXIST) {
    throw Refusal("cannot create the folder " + PrintablePath(folder) + ": " + SystemError(errno));
  }

  std::vector<Task> tasks;
  std::set<Digest> storing;
  std::error_code ec;
  for (const PatchSource& s : sources) {
    const std::vector<Digest>& before = history_->Versions(s.rel);
    // The history lists the newest version first, so a path is unchanged only when its front
    // digest is the current one. A path new to the history counts as changed.
    const bool changed = before.empty() || before.front() != s.hash;
    // The current version first, then the N before it: a patch from each of those leads here.
    std::vector<Digest> versions{s.hash};
    for (const Digest& d : before) {
      // The list may hold the current version and keep_ older ones. With keep_ 2, history A B C
      // and new content D it becomes D A B, and C drops out. A file that goes back to B gives B A
      // C, as the find skips the second B.
      if (versions.size() > keep_) break;
      if (std::find(versions.begin(), versions.end(), d) == versions.end()) versions.push_back(d);
    }
    Task task;
    task.source = &s;
    // Two paths may hold the same content; the insert succeeds for the first only, so no two
    // workers store the same digest.
    if (!history_->Has(s.hash) && storing.insert(s.hash).second) task.store = true;
    for (size_t i = 1; i < versions.size(); ++i) {
      const Digest& from = versions[i];
      const fs::path file = site_ / platform::FileSystemPath(PatchFileRel(s.hash, from));
      const bool listed = previouslyListed.count(PatchKey{s.rel, from, s.hash}) > 0;
      const uintmax_t size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
      // An existing patch file is taken over by its name, without being read. For an unchanged
      // file it must also have been in the previous list. Size 0 stands for a missing file.
      if (size > 0 && !ec && (changed || listed)) {
        listed_.push_back({s.rel, from, s.hash, static_cast<int64_t>(size), s.plainSize});
        ++reused_;
      } else if (changed && history_->Has(from)) {
        task.froms.push_back(from);
      }
    }
    // A file that did not change keeps the patches it had, and none is made again (one skipped
    // as too large would only be skipped again).
    versions_[s.rel] = std::move(versions);
    if (task.store || !task.froms.empty()) tasks.push_back(std::move(task));
  }
  RunTasks(tasks, threads);
  // Every temporary file is known before a failure is reported, so that Discard removes them.
  for (Task& task : tasks) {
    for (size_t i = 0; i < task.temps.size(); ++i) {
      // A temporary file beyond the end of `made` was never finished and has no target. It gets an
      // empty one, which is never used, because its task holds an error and Make throws below.
      made_.emplace_back(task.temps[i], i < task.made.size()
                                            ? site_ / platform::FileSystemPath(PatchFileRel(
                                                          task.made[i].to, task.made[i].from))
                                            : fs::path());
    }
  }
  for (Task& task : tasks) {
    if (!task.error.empty()) throw Refusal(task.error + "; nothing was published");
  }
  for (Task& task : tasks) {
    listed_.insert(listed_.end(), task.made.begin(), task.made.end());
    madeCount_ += task.made.size();
    skipped_ += task.skipped;
  }
  // RunTasks has reordered the tasks by size, so the list is put into path order here. Patches of
  // one path keep their order, reused ones before new ones.
  std::stable_sort(listed_.begin(), listed_.end(),
                   [](const PatchEntry& a, const PatchEntry& b) { return a.path < b.path; });

  document_ = PatchListDocument(listed_);
  if (signingKey) {
    platform::String problem;
    // The signature covers exactly the bytes in document_, so WriteList must write that string
    // unchanged. An empty signature means failure here, and an unsigned list later.
    signature_ = engine::SignList(document_, *signingKey, &problem);
    if (signature_.empty()) throw Refusal("cannot sign the patch list: " + problem);
  }
  spent_ = std::chrono::steady_clock::now() - start;
}

void PatchPublish::RunTasks(std::vector<Task>& tasks, unsigned threads) {
  // Largest first, so that one big file does not finish alone at the end.
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    return a.source->plainSize > b.source->plainSize;
  });
  // Each worker draws the next index from this counter, so a task belongs to one thread and its
  // fields need no lock.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // After a failure no worker starts another task, but those already running finish theirs.
    for (size_t k; !failed && (k = next++) < tasks.size();) {
      Task& task = tasks[k];
      try {
        const PatchSource& s = *task.source;
        // With nothing to compare, the file is copied in chunks and not loaded whole; Store checks
        // the digest itself.
        if (task.froms.empty()) {
          history_->Store(s.file, s.hash);
          continue;
        }
        const std::string fresh = ReadWholeFile(s.file);
        // StoreBytes and the patches both rely on this check. Without it, a file edited during the
        // publish would yield patches that do not produce the listed digest.
        if (Md5::Of(fresh) != s.hash) {
          throw Refusal(PrintablePath(s.file) + " changed while it was being published");
        }
        if (task.store) history_->StoreBytes(fresh, s.hash);
        // The limit is a share of the compressed copy's size, since that copy is what a client
        // would otherwise download.
        const auto limit = static_cast<size_t>(std::floor(s.copySize * kPatchCopyShare));
        for (const Digest& from : task.froms) {
          const std::string old = ReadWholeFile(history_->ObjectPath(from));
          const std::optional<std::string> patch = MakePatch(old, fresh, limit);
          if (!patch) {
            ++task.skipped;
            continue;
          }
          const fs::path temp = site_ / kPatchFolder /
                                (".~publish-" + std::to_string(platform::os::CurrentProcessId()) +
                                 "-" + HexDigest(s.hash) + "-" + HexDigest(from) + ".tmp");
          task.temps.push_back(temp);  // before writing, so that Discard removes a partial one
          WriteSiteFile(temp, *patch);
          task.made.push_back(
              {s.rel, from, s.hash, static_cast<int64_t>(patch->size()), s.plainSize});
        }
      } catch (const std::exception& e) {
        task.error = e.what();
        failed = true;
      }
    }
  };
  std::vector<std::thread> workers;
  // A thread count of 0 is taken as 1, and there are never more threads than tasks; no tasks means
  // no threads.
  const size_t count = std::min<size_t>(std::max(1u, threads), tasks.size());
  for (size_t t = 0; t < count; ++t) workers.emplace_back(work);
  for (std::thread& w : workers) w.join();
}

void PatchPublish::PutInPlace() {
  for (auto& [temp, target] : made_) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
      throw Refusal("cannot put " + PrintablePath(target) + " in place: " + ec.message() +
                    "; the list was not published");
    }
    // An empty name marks the file as moved, so that Discard passes over it. After a failure
    // halfway, the patches already renamed stay in the folder.
    temp.clear();
  }
  FsyncFolder(site_ / kPatchFolder);
}

void PatchPublish::WriteList() {
  if (!history_) return;
  // The signature goes first, so the new list never stands beside the old signature. An unsigned
  // list replaces the old one before the signature is removed, as that no longer matches.
  if (!signature_.empty()) {
    ReplaceAtomically(site_, kPatchListSignatureName, signature_);
    ReplaceAtomically(site_, kPatchListName, document_);
  } else {
    ReplaceAtomically(site_, kPatchListName, document_);
    RemoveSiteFile(site_ / kPatchListSignatureName);
  }
}

std::string PatchPublish::Finish() {
  std::error_code ec;
  const fs::path folder = site_ / kPatchFolder;
  std::set<std::string> keep;
  // With patches off, listed_ is empty, so the loop below removes every patch file in the folder.
  for (const PatchEntry& p : listed_) keep.insert(PatchFileRel(p.to, p.from));
  size_t removedFiles = 0;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const std::string name = platform::Utf8Path(item.path().filename());
    if (IsPatchFileName(name) && !keep.count(std::string(kPatchFolder) + "/" + name)) {
      RemoveSiteFile(item.path());
      ++removedFiles;
    }
  }
  if (!history_) {
    const bool hadList = fs::exists(site_ / kPatchListName, ec);
    RemoveSiteFile(site_ / kPatchListName);
    RemoveSiteFile(site_ / kPatchListSignatureName);
    fs::remove(folder, ec);  // only when empty: a game folder of that name holds copies
    // Nothing was there to switch off, so the summary gets no line about patches.
    if (!hadList && removedFiles == 0) return "";
    return "patches: off; " + std::string(kPatchListName) + " and " + std::to_string(removedFiles) +
           " patch files removed (the history folder is kept)";
  }

  std::string warning;
  try {
    // versions_ holds only the paths of this publish, so a path that left the site loses its
    // history here. When Save throws, RemoveUnlisted is skipped, which keeps the objects that the
    // index on disk still names.
    history_->Save(std::move(versions_));
    history_->RemoveUnlisted();
  } catch (const Refusal& e) {
    warning = "; warning: the history was not saved (" + std::string(e.what()) +
              "), the next publish makes patches from the versions it had";
  }
  size_t dropped = 0;
  std::set<PatchKey> listed;
  for (const PatchEntry& p : listed_) listed.insert(KeyOf(p));
  for (const PatchEntry& p : previous_) {
    // The key includes the target version, so when a file changes, all its earlier patches count
    // as dropped, even though new ones take their place.
    if (!listed.count(KeyOf(p))) ++dropped;
  }
  uint64_t bytes = 0;
  for (const PatchEntry& p : listed_) bytes += static_cast<uint64_t>(p.size);
  return "patches: " + std::to_string(madeCount_) + " made, " + std::to_string(reused_) +
         " reused, " + std::to_string(skipped_) + " skipped (over " +
         std::to_string(static_cast<int>(kPatchCopyShare * 100)) + "% of their copy), " +
         std::to_string(dropped) + " dropped; " + std::to_string(listed_.size()) + " listed, " +
         DecimalBytes(bytes) + "; " + Seconds(spent_) + "; history " +
         DecimalBytes(history_->Bytes()) + " in " + PrintablePath(history_->Folder()) + warning;
}

void PatchPublish::Discard() {
  std::error_code ec;
  for (const auto& [temp, target] : made_) {
    if (!temp.empty()) fs::remove(temp, ec);
  }
  made_.clear();
  // Removes the folder only when it is empty. Versions already stored in the history stay there; a
  // later RemoveUnlisted deletes them if no path lists them.
  if (createdFolder_) fs::remove(site_ / kPatchFolder, ec);
}

}  // namespace publisher
