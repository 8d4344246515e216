#include "Publish.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "Copies.h"
#include "GameScan.h"
#include "Glob.h"
#include "ListWriter.h"
#include "Names.h"
#include "PreviousList.h"
#include "Support.h"
#include "engine/FileList.h"
#include "engine/ListSignature.h"
#include "platform/Files.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

// Creates the folders the copies need, remembering the ones it created so they can be removed.
class SiteFolders {
 public:
  explicit SiteFolders(fs::path site) : site_(std::move(site)) {}

  void Need(const std::string& copyRel) {
    fs::path dir = site_;
    const fs::path rel = fs::path(copyRel).parent_path();
    for (const fs::path& part : rel) {
      dir /= part;
      if (::mkdir(dir.c_str(), 0755) == 0) {
        created_.push_back(dir);
      } else if (errno != EEXIST) {
        throw Refusal("cannot create the folder " + Printable(dir.string()) + ": " +
                      SystemError(errno));
      }
    }
  }

  void RemoveCreated() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
    created_.clear();
  }

 private:
  fs::path site_;
  std::vector<fs::path> created_;
};

// Writes `bytes` as site/name through a temporary file in the same folder and an atomic rename.
void ReplaceAtomically(const fs::path& site, const std::string& name, const std::string& bytes) {
  const fs::path target = site / name;
  const fs::path temp = site / ("." + name + ".~publish-" + std::to_string(::getpid()) + ".tmp");
  Fd fd(CreateTemp(temp));
  if (fd.get() < 0) {
    throw Refusal("cannot create " + temp.string() + ": " + SystemError(errno));
  }
  if (!platform::WriteAll(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw Refusal("cannot write " + target.string() + ": " + SystemError(error));
  }
  FsyncFolder(site);
}

// Puts the signature in place and then the list, so that a client never finds a new list beside
// an old signature. When the list cannot be put in place the previous signature comes back, so
// that the list still there keeps verifying.
void ReplaceSignedList(const fs::path& site, const std::string& document,
                       const std::string& signature) {
  const fs::path current = site / engine::kListSignatureName;
  const fs::path saved = site / ("." + std::string(engine::kListSignatureName) + ".~publish-" +
                                 std::to_string(::getpid()) + ".old");
  ::unlink(saved.c_str());
  const bool hadSignature = ::link(current.c_str(), saved.c_str()) == 0;
  ReplaceAtomically(site, engine::kListSignatureName, signature);
  try {
    ReplaceAtomically(site, kListName, document);
  } catch (...) {
    if (hadSignature) {
      ::rename(saved.c_str(), current.c_str());
    } else {
      ::unlink(current.c_str());
    }
    throw;
  }
  if (hadSignature) ::unlink(saved.c_str());
}

// An unsigned list must not stand beside the signature of an earlier one.
void RemoveStaleSignature(const fs::path& site) {
  const fs::path signature = site / engine::kListSignatureName;
  if (::unlink(signature.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "publish: warning: cannot remove the old signature %s: %s\n",
                 Printable(signature.string()).c_str(), SystemError(errno).c_str());
  }
}

// The private key's PEM text, checked by signing with it before the site is touched.
std::string ReadSigningKey(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Refusal("--sign " + path.string() + ": " + SystemError(errno));
  Fd file(fd);
  std::string pem;
  char buffer[4096];
  for (ssize_t n; (n = ReadSome(file.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) throw Refusal("--sign " + path.string() + ": " + SystemError(errno));
    pem.append(buffer, static_cast<size_t>(n));
  }
  platform::String problem;
  if (engine::SignList({}, pem, &problem).empty()) {
    throw Refusal("--sign " + path.string() + ": " + problem.toStdString());
  }
  return pem;
}

// Removes site/copyRel and then every folder above it that became empty.
void RemoveCopy(const fs::path& site, const std::string& copyRel) {
  const fs::path copy = site / copyRel;
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "publish: warning: cannot remove the old copy %s: %s\n",
                 Printable(copy.string()).c_str(), SystemError(errno).c_str());
    return;
  }
  for (fs::path dir = copy.parent_path(); dir != site && IsInside(dir, site);
       dir = dir.parent_path()) {
    if (::rmdir(dir.c_str()) != 0) break;  // not empty (or not ours to remove)
  }
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& rel,
                std::vector<bool>& used) {
  bool any = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (GlobMatch(patterns[i], rel)) {
      used[i] = true;
      any = true;
    }
  }
  return any;
}

void WarnUnused(const std::vector<std::string>& patterns, const std::vector<bool>& used,
                const char* option) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) {
      std::fprintf(stderr, "publish: warning: %s pattern \"%s\" matches no file\n", option,
                   Printable(patterns[i]).c_str());
    }
  }
}

// Refuses paths the launcher would take for one another (its list orders and merges paths
// without regard to case, under the user's locale) and copies that would need a folder of the
// same name as another copy.
void CheckCollisions(const std::vector<Source>& sources, const std::optional<std::string>& self) {
  engine::FileSet seen;
  auto add = [&seen](const std::string& rel) {
    engine::File file;
    std::string listPath = rel;
    std::replace(listPath.begin(), listPath.end(), '/', '\\');
    file.Path =
        platform::String::fromUtf8(listPath.data(), static_cast<qsizetype>(listPath.size()));
    const auto [it, inserted] = seen.insert(file);
    if (!inserted) {
      RefuseName(rel, "a client cannot tell it from \"" +
                          ToSlashes(it->Path.toUtf8().toStdString()) +
                          "\" (file names are compared without regard to letter case)");
    }
  };
  if (self) add(*self);
  for (const Source& s : sources) add(s.rel);

  std::set<std::string> copies;
  std::set<std::string> folders;
  auto addCopy = [&](const std::string& copyRel) {
    copies.insert(copyRel);
    for (size_t slash = copyRel.find('/'); slash != std::string::npos;
         slash = copyRel.find('/', slash + 1)) {
      folders.insert(copyRel.substr(0, slash));
    }
  };
  if (self) addCopy(*self + kCopySuffix);
  for (const Source& s : sources) addCopy(s.rel + kCopySuffix);
  for (const std::string& copy : copies) {
    if (folders.count(copy)) {
      RefuseName(copy.substr(0, copy.size() - std::strlen(kCopySuffix)),
                 "its copy \"" + Printable(copy) + "\" would have the name of a folder of copies");
    }
  }
}

// Takes the site's lock so that two publishers never work on one site at once.
// A launcher reads no list beyond kMaxListBytes: one that size would leave every player without
// updates.
void RefuseListBeyondLimit(size_t listBytes) {
  if (listBytes <= engine::kMaxListBytes) return;
  throw Refusal("the list would be " + std::to_string(listBytes) +
                " bytes, more than a launcher reads (" + std::to_string(engine::kMaxListBytes) +
                " bytes); nothing was published. Publish fewer files or shorter names");
}

Fd LockSite(const fs::path& site) {
  Fd fd(::open(site.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    throw Refusal("cannot open SITE_DIR " + site.string() + ": " + SystemError(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw Refusal("another publish is running on " + site.string());
  }
  return Fd(fd.release());
}

double Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int Run(const Options& options) {
  std::error_code ec;
  const fs::path game = fs::canonical(options.gameDir, ec);
  if (ec || !fs::is_directory(game)) {
    std::fprintf(stderr, "publish: GAME_DIR %s is not a folder\n", options.gameDir.c_str());
    return kBadArgument;
  }
  const fs::path site = fs::weakly_canonical(fs::absolute(options.siteDir), ec);
  if (ec) {
    std::fprintf(stderr, "publish: SITE_DIR %s: %s\n", options.siteDir.c_str(),
                 ec.message().c_str());
    return kBadArgument;
  }
  if (IsInside(site, game)) {
    std::fprintf(stderr, "publish: SITE_DIR %s lies inside GAME_DIR %s\n", site.c_str(),
                 game.c_str());
    return kBadArgument;
  }
  if (fs::exists(site, ec) && !fs::is_directory(site, ec)) {
    std::fprintf(stderr, "publish: SITE_DIR %s is not a folder\n", site.c_str());
    return kBadArgument;
  }

  // 1. Everything that can be refused is checked before the site is touched.
  std::vector<Source> sources = ScanGame(game);

  std::optional<std::string> selfName;
  fs::path selfPath;
  if (options.self) {
    selfPath = fs::canonical(*options.self, ec);
    if (ec || !fs::is_regular_file(selfPath)) {
      std::fprintf(stderr, "publish: --self %s is not a file\n", options.self->c_str());
      return kBadArgument;
    }
    selfName = options.self->filename().string();
    if (const std::string problem = PathProblem(*selfName); !problem.empty()) {
      RefuseName(*selfName, problem);
    }
    if (selfName->find('"') != std::string::npos) {
      RefuseName(*selfName, "the launcher's name holds a double quote, which a client refuses");
    }
    // The launcher inside the game folder is published once, as the self entry.
    std::erase_if(sources, [&](const Source& s) {
      std::error_code e;
      return fs::equivalent(s.abs, selfPath, e);
    });
  }
  CheckCollisions(sources, selfName);
  const std::optional<std::string> signingKey =
      options.signKey ? std::optional(ReadSigningKey(*options.signKey)) : std::nullopt;

  std::vector<bool> criticalUsed(options.criticalPatterns.size());
  std::vector<bool> onceUsed(options.oncePatterns.size());
  std::vector<ListEntry> entries;
  for (const Source& s : sources) {
    ListEntry entry;
    entry.path = s.rel;
    entry.critical = MatchesAny(options.criticalPatterns, s.rel, criticalUsed);
    entry.once = MatchesAny(options.oncePatterns, s.rel, onceUsed);
    entries.push_back(entry);
  }
  WarnUnused(options.criticalPatterns, criticalUsed, "--critical");
  WarnUnused(options.oncePatterns, onceUsed, "--once");
  // Only the figures of the list are unknown before compressing, and none is written shorter than
  // a 0: a list this size already is too large whatever they turn out to be.
  RefuseListBeyondLimit(
      FileListDocument(selfName ? std::optional(ListSelf{*selfName}) : std::nullopt, entries, 0)
          .size());

  // 2. The previous list, read under the site's lock.
  const bool siteExisted = fs::exists(site, ec);
  PreviousList previous;
  Fd lock;
  if (siteExisted) {
    lock = LockSite(site);
    previous = ReadPreviousList(site);
  } else {
    fs::create_directories(site, ec);
    if (ec) throw Refusal("cannot create SITE_DIR " + site.string() + ": " + ec.message());
    lock = LockSite(site);
  }

  // 3. Hash every file; compress what changed, into temporary names beside the copies.
  std::vector<Job> jobs;
  for (const Source& s : sources) {
    Job job;
    job.source = s.abs;
    job.copyRel = s.rel + kCopySuffix;
    job.plainSize = s.size;
    if (auto it = previous.entries.find(s.rel); it != previous.entries.end()) {
      job.previous = it->second;
    }
    jobs.push_back(std::move(job));
  }
  if (selfName) {
    Job job;
    job.source = selfPath;
    job.copyRel = *selfName + kCopySuffix;
    job.plainSize = fs::file_size(selfPath, ec);
    if (previous.self && previous.self->name == *selfName) {
      job.previous = PreviousEntry{previous.self->hash, previous.self->size, 0};
    }
    jobs.push_back(std::move(job));
  }

  SiteFolders folders(site);
  auto discard = [&] {
    for (Job& job : jobs) {
      if (!job.temp.empty()) ::unlink(job.temp.c_str());
    }
    folders.RemoveCreated();
    if (!siteExisted) ::rmdir(site.c_str());
  };
  try {
    for (const Job& job : jobs) folders.Need(job.copyRel);
    const unsigned threads =
        options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    RunJobs(jobs, site, threads, options.progress);
    for (const Job& job : jobs) {
      if (!job.error.empty()) throw Refusal(job.error + "; nothing was published");
    }
    for (const Job& job : jobs) {
      if (!job.temp.empty() && fs::is_directory(site / job.copyRel, ec)) {
        throw Refusal("the copy " + Printable(job.copyRel) +
                      " would replace a folder of the site; nothing was published");
      }
    }
  } catch (...) {
    discard();
    throw;
  }

  // 4. Timestamps: unchanged content keeps its time; new and changed files get the publish
  //    time, always above every time the site has issued before.
  double fresh = Now();
  if (!(fresh > previous.newest)) {
    fresh = std::nextafter(previous.newest, std::numeric_limits<double>::infinity());
  }
  double newest = previous.newest;
  size_t compressed = 0, changed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Job& job = jobs[i];
    ListEntry& entry = entries[i];
    entry.hash = job.hash;
    entry.size = job.copySize;
    if (job.previous && job.previous->hash == job.hash) {
      entry.timestamp = job.previous->timestamp;
    } else {
      entry.timestamp = fresh;
      newest = std::max(newest, fresh);
      ++changed;
    }
    if (!job.reused) ++compressed;
  }
  std::optional<ListSelf> self;
  if (selfName) {
    const Job& job = jobs.back();
    self = ListSelf{*selfName, job.hash, job.copySize};
    if (!job.reused) ++compressed;
  }
  const std::string document = FileListDocument(self, entries, newest);
  try {
    RefuseListBeyondLimit(document.size());
  } catch (...) {
    discard();
    throw;
  }
  std::string signature;
  if (signingKey) {
    platform::String problem;
    signature = engine::SignList(document, *signingKey, &problem);
    if (signature.empty()) {
      discard();
      throw Refusal("cannot sign the list: " + problem.toStdString() + "; nothing was published");
    }
  }

  // 5. Copies into place, then the list (atomically, last), then the copies that left.
  std::set<std::string> dirs;
  for (Job& job : jobs) {
    if (job.temp.empty()) continue;
    const fs::path target = site / job.copyRel;
    if (::rename(job.temp.c_str(), target.c_str()) != 0) {
      const int error = errno;
      discard();
      throw Refusal("cannot put " + Printable(target.string()) +
                    " in place: " + SystemError(error));
    }
    job.temp.clear();
    dirs.insert(target.parent_path().string());
  }
  for (const std::string& dir : dirs) FsyncFolder(dir);
  if (signingKey) {
    ReplaceSignedList(site, document, signature);
  } else {
    ReplaceAtomically(site, kListName, document);
    RemoveStaleSignature(site);
  }

  std::set<std::string> current;
  for (const Job& job : jobs) current.insert(job.copyRel);
  size_t removed = 0;
  for (const auto& [rel, entry] : previous.entries) {
    if (!current.count(rel + kCopySuffix)) {
      RemoveCopy(site, rel + kCopySuffix);
      ++removed;
    }
  }
  if (previous.self && !current.count(previous.self->name + kCopySuffix)) {
    RemoveCopy(site, previous.self->name + kCopySuffix);
  }

  std::printf("published %zu files%s to %s: %zu new or changed, %zu compressed, %zu removed\n",
              entries.size(), self ? " and the launcher" : "", site.c_str(), changed, compressed,
              removed);
  return kPublished;
}

}  // namespace

int Publish(const Options& options) {
  try {
    return Run(options);
  } catch (const Refusal& e) {
    std::fprintf(stderr, "publish: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publish: %s; nothing was published\n", e.what());
    return kRefused;
  }
}

}  // namespace publisher
