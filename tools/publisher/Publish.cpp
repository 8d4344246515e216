/*
 * Publishes a game folder to a site as compressed copies and a list of them, or re-signs the list
 * that is already there. Publish picks Run or Refresh and turns their exceptions into a message
 * and an exit status. Run locks the site, merges the given options with the remembered ones, makes
 * its checks, compresses into temporary files, builds and signs the list, renames copies and
 * patches into place, and only then replaces the list and deletes what left it. The sources,
 * entries and jobs in Run share their indexes, with the launcher's job last, so none of them may
 * be reordered alone. A failure before the renames removes the temporary files and the folders
 * this run created.
 */
#include "Publish.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <thread>

#include "Copies.h"
#include "GameScan.h"
#include "Glob.h"
#include "LauncherSettings.h"
#include "ListSerial.h"
#include "ListWriter.h"
#include "Names.h"
#include "Patches.h"
#include "PreviousList.h"
#include "SiteOptions.h"
#include "Support.h"
#include "engine/FileList.h"
#include "engine/ListNames.h"
#include "engine/ListSignature.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "version/Version.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

bool RemoveFolder(const fs::path& path) {
  return platform::os::RemoveFolder(platform::Utf8Path(path));
}

bool RemoveFile(const fs::path& path) {
  return platform::os::RemoveFile(platform::Utf8Path(path));
}

bool Rename(const fs::path& from, const fs::path& to) {
  return platform::os::RenameReplacing(platform::Utf8Path(from), platform::Utf8Path(to));
}

std::string ProcessId() {
  return std::to_string(platform::os::CurrentProcessId());
}

// Creates the folders the copies need, remembering the ones it created so they can be removed.
class SiteFolders {
 public:
  explicit SiteFolders(fs::path site) : site_(std::move(site)) {}

  // Goes down the parent folders of copyRel from the top, so that each parent exists before its
  // child: "maps/eu/a.pak" needs "maps", then "maps/eu". A copy at the top of the site needs none.
  void Need(const std::string& copyRel) {
    fs::path dir = site_;
    const fs::path rel = platform::FileSystemPath(copyRel).parent_path();
    for (const fs::path& part : rel) {
      dir /= part;
      if (CreateSiteFolder(dir)) {
        // Only folders made here are recorded, and at once, so that a failure further down still
        // leaves them to RemoveCreated. A folder that was there before gives EEXIST and is never
        // removed by it.
        created_.push_back(dir);
      } else if (errno != EEXIST) {
        throw Refusal("cannot create the folder " + Printable(platform::Utf8Path(dir)) + ": " +
                      SystemError(errno));
      }
    }
  }

  void RemoveCreated() {
    // Newest first, because a parent can only go once the folders inside it are gone.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) RemoveFolder(*it);
    created_.clear();
  }

 private:
  fs::path site_;
  std::vector<fs::path> created_;
};

// Puts the signature in place and then the list, so that a client never finds a new list beside
// an old signature. When the list cannot be put in place the previous signature comes back, so
// that the list still there keeps verifying.
void ReplaceSignedList(const fs::path& site, const std::string& document,
                       const std::string& signature) {
  const fs::path current = site / engine::kListSignatureName;
  const fs::path saved =
      site / ("." + std::string(engine::kListSignatureName) + ".~publish-" + ProcessId() + ".old");
  // A leftover under this name would make the hard link below fail.
  RemoveFile(saved);
  // The second name keeps the old signature's content reachable after the new signature has taken
  // over the first one.
  const bool hadSignature =
      platform::os::AddHardLink(platform::Utf8Path(current), platform::Utf8Path(saved));
  ReplaceAtomically(site, engine::kListSignatureName, signature);
  try {
    ReplaceAtomically(site, kListName, document);
  } catch (...) {
    if (hadSignature) {
      // The list on disk is still the earlier one here, so it needs the signature that was made
      // for it.
      Rename(saved, current);
    } else {
      RemoveFile(current);
    }
    throw;
  }
  if (hadSignature) RemoveFile(saved);
}

// An unsigned list must not stand beside the signature of an earlier one.
void RemoveStaleSignature(const fs::path& site) {
  const fs::path signature = site / engine::kListSignatureName;
  // ENOENT is the usual case of a site that was not signed. Another error only warns, because the
  // new list is already in place when this runs.
  if (!RemoveFile(signature) && errno != ENOENT) {
    std::fprintf(stderr, "publish: warning: cannot remove the old signature %s: %s\n",
                 Printable(platform::Utf8Path(signature)).c_str(), SystemError(errno).c_str());
  }
}

// The private key's PEM text, checked by signing with it before the site is touched.
std::string ReadSigningKey(const fs::path& path) {
  const int fd = platform::os::OpenFileForReading(platform::Utf8Path(path));
  if (fd < 0) throw Refusal("--sign " + platform::Utf8Path(path) + ": " + SystemError(errno));
  Fd file(fd);
  std::string pem;
  char buffer[4096];
  // A result of 0 ends the file and a negative one is an error, so a key is not used after a read
  // that broke off.
  for (int64_t n; (n = platform::os::ReadSome(file.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) throw Refusal("--sign " + platform::Utf8Path(path) + ": " + SystemError(errno));
    pem.append(buffer, static_cast<size_t>(n));
  }
  platform::String problem;
  // Signing an empty text is enough to try the key: an empty result means failure, and `problem`
  // then holds the reason.
  if (engine::SignList({}, pem, &problem).empty()) {
    throw Refusal("--sign " + platform::Utf8Path(path) + ": " + problem);
  }
  return pem;
}

// Removes site/copyRel and then every folder above it that became empty.
void RemoveCopy(const fs::path& site, const std::string& copyRel) {
  const fs::path copy = site / platform::FileSystemPath(copyRel);
  // A copy that is already gone counts as removed, so its empty folders are still tidied up.
  if (!RemoveFile(copy) && errno != ENOENT) {
    std::fprintf(stderr, "publish: warning: cannot remove the old copy %s: %s\n",
                 Printable(platform::Utf8Path(copy)).c_str(), SystemError(errno).c_str());
    return;
  }
  // After "a/b/c" is removed this tries "a/b" and then "a". It stops at the first folder that
  // stays and never reaches the site folder itself.
  for (fs::path dir = copy.parent_path(); dir != site && IsInside(dir, site);
       dir = dir.parent_path()) {
    if (!RemoveFolder(dir)) break;  // not empty (or not ours to remove)
  }
}

// Goes through all patterns even after a match, because each one that matches must be marked in
// `used`. Stopping early would make WarnUnused report a pattern that an earlier one merely covers.
// `used` must have as many elements as `patterns`.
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

// Meaningful only after MatchesAny has seen every file, since `used` gathers its marks over all of
// them.
void WarnUnused(const std::vector<std::string>& patterns, const std::vector<bool>& used,
                const char* option) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (!used[i]) {
      std::fprintf(stderr, "publish: warning: %s pattern \"%s\" matches no file\n", option,
                   Printable(patterns[i]).c_str());
    }
  }
}

// Uses the same NameSet rules as CheckCollisions: the second Add reports a clash exactly when the
// two names count as one.
bool SameForClient(const std::string& a, const std::string& b) {
  NameSet names;
  names.Add(a);
  return names.Add(b).has_value();
}

// Refuses paths a launcher would take for one another (its list orders and merges paths without
// regard to case, under its user's locale, whatever the publisher's) and copies that would need a
// folder of the same name as another copy.
void CheckCollisions(const std::vector<Source>& sources, const std::optional<std::string>& self) {
  NameSet seen;
  auto add = [&seen](const std::string& rel) {
    if (const auto clash = seen.Add(rel)) {
      RefuseName(rel, "a launcher cannot tell it from \"" + Printable(clash->earlier) +
                          "\" and would leave one of them out: " + clash->why);
    }
  };
  // The launcher's name goes in first, so that in a clash with it the refusal names the game file.
  if (self) add(*self);
  for (const Source& s : sources) add(s.rel);

  std::set<std::string> copies;
  std::set<std::string> folders;
  auto addCopy = [&](const std::string& copyRel) {
    copies.insert(copyRel);
    // Records every folder above the copy: "a/b/c" gives "a" and "a/b".
    for (size_t slash = copyRel.find('/'); slash != std::string::npos;
         slash = copyRel.find('/', slash + 1)) {
      folders.insert(copyRel.substr(0, slash));
    }
  };
  if (self) addCopy(*self + kCopySuffix);
  for (const Source& s : sources) addCopy(s.rel + kCopySuffix);
  for (const std::string& copy : copies) {
    // With the suffix ".bz2", a file "a" has the copy "a.bz2", while a file "a.bz2/b" needs a
    // folder of that name. The two cannot exist side by side.
    if (folders.count(copy)) {
      // The suffix is cut off again so that the message names the game file the operator knows.
      RefuseName(copy.substr(0, copy.size() - std::strlen(kCopySuffix)),
                 "its copy \"" + Printable(copy) + "\" would have the name of a folder of copies");
    }
  }
}

bool SameContent(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Comparing sizes first saves reading files that must differ, and it is also what allows
  // std::equal below to take only the start of the second file. A size that cannot be read counts
  // as different content.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb));
}

// The launcher is published once, as the self entry: the --self file itself, or a game file that
// a client would write to the launcher's own file, is left out of the game's entries, and the
// operator is told why.
void LeaveOutSelf(std::vector<Source>& sources, const fs::path& selfPath,
                  const std::string& selfName) {
  std::erase_if(sources, [&](const Source& s) {
    std::error_code e;
    // Compares the files themselves and not the text of their paths, so a link to the launcher is
    // found under another name too. An error counts as no match.
    if (fs::equivalent(s.abs, selfPath, e)) {
      std::fprintf(stderr,
                   "publish: note: the --self file lies inside GAME_DIR (\"%s\"); it is "
                   "published once, as the launcher's self entry, not as a game file\n",
                   Printable(s.rel).c_str());
      return true;
    }
    // The second way to meet the launcher: another file under a name that clients cannot tell from
    // it. Left in, it would make CheckCollisions refuse the whole publish, so this function has to
    // run before that one.
    if (!SameForClient(s.rel, selfName)) return false;
    std::fprintf(stderr,
                 "publish: note: GAME_DIR holds \"%s\", the launcher's own file name; it is left "
                 "out of the game's entries, the self entry (--self %s) delivers the launcher%s\n",
                 Printable(s.rel).c_str(), Printable(platform::Utf8Path(selfPath)).c_str(),
                 SameContent(s.abs, selfPath) ? "" : " (its content differs: players get --self)");
    return true;
  });
}

// A game file listed at the path of the stamp that the launcher writes after every update would be
// overwritten by it. The stamp lies beside the game program, which only the launcher's settings
// name; without them the launcher itself refuses such a list.
void RefuseTheStampPath(const std::vector<Source>& sources, const fs::path& selfPath) {
  const std::optional<std::string> stamp = LauncherStampPath(selfPath);
  if (!stamp) return;
  for (const Source& s : sources) {
    if (const std::string problem = engine::ListNameProblem(s.rel, *stamp); !problem.empty())
      RefuseName(s.rel, problem + " (the --self launcher's game program is in its folder)");
  }
}

// Takes the site's lock so that two publishers never work on one site at once.
// A launcher reads no list beyond kMaxListBytes: one that size would leave every player without
// updates.
void RefuseListBeyondLimit(size_t listBytes) {
  // A list of exactly the limit still passes. Run asks twice, first with zeros for the figures so
  // that a hopeless list fails before any compressing, then with the finished document.
  if (listBytes <= engine::kMaxListBytes) return;
  throw Refusal("the list would be " + std::to_string(listBytes) +
                " bytes, more than a launcher reads (" + std::to_string(engine::kMaxListBytes) +
                " bytes); nothing was published. Publish fewer files or shorter names");
}

Fd LockSite(const fs::path& site) {
  Fd fd(platform::os::LockFolder(platform::Utf8Path(site)));
  // EWOULDBLOCK means that another process holds the lock; this one gives up at once and does not
  // wait. The folder must exist already, which is why Run locks a new site only after creating it.
  if (fd.get() < 0 && errno == EWOULDBLOCK)
    throw Refusal("another publish is running on " + platform::Utf8Path(site));
  if (fd.get() < 0)
    throw Refusal("cannot open SITE_DIR " + platform::Utf8Path(site) + ": " + SystemError(errno));
  return fd;
}

std::string PublisherVersion() {
  return std::string(version::Number()) + " (" + version::Commit() + ")";
}

// Seconds since the system clock's epoch, with their fraction. The clock can be set back, so Run
// does not rely on this value alone to be greater than earlier timestamps.
double Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The options this publish works with: those given, and for what is not given, the ones the
// site was last published with. Dropping the self entry or the signature needs its "no" switch.
SiteOptions ChooseOptions(const Options& given, const SiteOptions& remembered,
                          const PreviousList& previous, bool siteSigned, std::string& reused) {
  SiteOptions chosen;
  // Mirrors each value that was not given, so that comparing it with a default SiteOptions tells
  // whether the operator needs the note about reused options.
  SiteOptions taken;  // what came from the site
  chosen.criticalPatterns = given.criticalPatterns;
  // Given patterns replace the remembered ones and are not added to them: with "*.dll" remembered
  // and only "*.exe" given, "*.dll" no longer applies. RefuseLostFlags catches the files that
  // would lose a flag this way.
  if (given.criticalPatterns.empty() && !given.noCritical) {
    chosen.criticalPatterns = taken.criticalPatterns = remembered.criticalPatterns;
  }
  chosen.oncePatterns = given.oncePatterns;
  if (given.oncePatterns.empty() && !given.noOnce) {
    chosen.oncePatterns = taken.oncePatterns = remembered.oncePatterns;
  }
  if (given.self) {
    // Stored as an absolute path because a later publish may reuse it from another working
    // directory.
    chosen.self = fs::absolute(*given.self);
  } else if (!given.noSelf) {
    chosen.self = taken.self = remembered.self;
  }
  if (given.signKey) {
    chosen.signKey = fs::absolute(*given.signKey);
  } else if (!given.unsign) {
    chosen.signKey = taken.signKey = remembered.signKey;
  }
  // A given 0 counts as given and switches patches off; only a missing option falls back to the
  // remembered number.
  chosen.patches = given.patches ? *given.patches : (taken.patches = remembered.patches);
  if (given.history) {
    chosen.history = fs::absolute(*given.history);
  } else if (chosen.patches > 0) {
    // Without patches the remembered history is not taken over, so only a folder that was given
    // can be set then.
    chosen.history = taken.history = remembered.history;
  }
  if (given.validFor) {
    chosen.validFor = given.validFor;
  } else if (!given.noExpiry && chosen.signKey) {
    // A remembered expiry is taken over only together with a key. Otherwise removing the signature
    // from a site with an expiry would run into the refusal at the end of this function, although
    // nobody gave an expiry.
    chosen.validFor = taken.validFor = remembered.validFor;
  }
  if (taken != SiteOptions{}) reused = DescribeSiteOptions(taken);

  // Reached when the list has a self entry but neither the command line nor the remembered options
  // name a launcher file, for instance because the options could not be saved last time.
  if (previous.self && !chosen.self && !given.noSelf) {
    throw Refusal("the site lists the launcher \"" + Printable(previous.self->name) +
                  "\" (its self entry), and without it players' launchers no longer update "
                  "themselves; nothing was published. Give --self FILE, or --no-self to drop it");
  }
  if (siteSigned && !chosen.signKey && !given.unsign) {
    throw Refusal(std::string("the site is signed (") + engine::kListSignatureName +
                  "), and every launcher that carries its list key refuses a list without a "
                  "signature; nothing was published. Give --sign KEY, or --unsigned to remove "
                  "the signature");
  }
  if (chosen.validFor && !chosen.signKey) {
    throw Refusal(
        "--valid-for goes with a signed list (--sign KEY): only a launcher that carries "
        "the list key reads the expiry; nothing was published");
  }
  return chosen;
}

// The self entry's name: --self-name, else the name in the site's list, else the file's name.
std::string ChooseSelfName(const Options& given, const fs::path& selfFile,
                           const PreviousList& previous) {
  const std::string fileName = platform::Utf8Path(selfFile.filename());
  std::string name = fileName;
  if (given.selfName) {
    name = *given.selfName;
    if (previous.self && previous.self->name != name) {
      std::fprintf(stderr,
                   "publish: warning: the launcher's name changes from \"%s\" to \"%s\": it is "
                   "the file name of every player's launcher\n",
                   Printable(previous.self->name).c_str(), Printable(name).c_str());
    }
  } else if (previous.self) {
    // The published name wins over the file's name: a build called "launcher-new.exe" still goes
    // out as "launcher.exe" when the list says so.
    name = previous.self->name;
    if (name != fileName) {
      std::fprintf(stderr,
                   "publish: note: %s is published as \"%s\", the launcher's name in the site's "
                   "list (--self-name NAME renames every player's launcher)\n",
                   Printable(platform::Utf8Path(selfFile)).c_str(), Printable(name).c_str());
    }
  }
  // These checks stand after the choice so that they cover all three origins of the name,
  // including one taken from the site's list.
  if (const std::string problem = PathProblem(name); !problem.empty()) RefuseName(name, problem);
  if (name.find('/') != std::string::npos) {
    RefuseName(name, "the launcher's name is a file name, without folders");
  }
  if (name.find('"') != std::string::npos) {
    RefuseName(name, "the launcher's name holds a double quote, which a client refuses");
  }
  return name;
}

// Files that stay in the list and whose flags change, by kind.
struct FlagChanges {
  std::vector<std::string> nowCritical, noLongerCritical, nowOnce, noLongerOnce;
};

FlagChanges CompareFlags(const PreviousList& previous, const std::vector<ListEntry>& entries) {
  FlagChanges changes;
  for (const ListEntry& e : entries) {
    const auto it = previous.entries.find(e.path);
    // A new file has no earlier flags to compare, and a file that left the list does not appear in
    // `entries`, so neither counts as a change.
    if (it == previous.entries.end()) continue;
    if (e.critical != it->second.critical) {
      (e.critical ? changes.nowCritical : changes.noLongerCritical).push_back(e.path);
    }
    if (e.once != it->second.once) {
      (e.once ? changes.nowOnce : changes.noLongerOnce).push_back(e.path);
    }
  }
  return changes;
}

constexpr size_t kNamesShown = 5;  // files named in one line of the summary

// Seven paths give the first five and "and 2 more"; five or fewer are all named.
std::string NameSome(const std::vector<std::string>& paths) {
  std::string text;
  for (size_t i = 0; i < paths.size() && i < kNamesShown; ++i) {
    text += (i ? ", " : "") + Printable(paths[i]);
  }
  if (paths.size() > kNamesShown)
    text += " and " + std::to_string(paths.size() - kNamesShown) + " more";
  return text;
}

// Joins the kinds that occur, as in "2 now critical (a, b); 1 no longer once (c)". Empty when no
// flag changed, which Run uses to leave out the "changed" part of its summary.
std::string DescribeFlagChanges(const FlagChanges& c) {
  std::string text;
  auto add = [&text](const std::vector<std::string>& paths, const char* what) {
    if (paths.empty()) return;
    text += (text.empty() ? "" : "; ") + std::to_string(paths.size()) + " " + what + " (" +
            NameSome(paths) + ")";
  };
  add(c.nowCritical, "now critical");
  add(c.noLongerCritical, "no longer critical");
  add(c.nowOnce, "now once");
  add(c.noLongerOnce, "no longer once");
  return text;
}

// Taking a flag from a file that players have is refused unless asked for: a critical file
// would no longer be verified at every start, a once file would be overwritten by the next update.
void RefuseLostFlags(const FlagChanges& c, const SiteOptions& chosen) {
  // Gaining a flag is always accepted; only a loss stops the publish.
  if (c.noLongerCritical.empty() && c.noLongerOnce.empty()) return;
  std::string lost;
  if (!c.noLongerCritical.empty()) lost += "no longer critical: " + NameSome(c.noLongerCritical);
  if (!c.noLongerOnce.empty()) {
    lost += std::string(lost.empty() ? "" : "; ") + "no longer once (the next update overwrites " +
            "what players changed in them): " + NameSome(c.noLongerOnce);
  }
  // Only the patterns are copied, so that the description in the message leaves out the launcher,
  // the key and the other options.
  SiteOptions patterns;
  patterns.criticalPatterns = chosen.criticalPatterns;
  patterns.oncePatterns = chosen.oncePatterns;
  throw Refusal("this publish takes flags from files players have, " + lost +
                "; nothing was published. The patterns now are: " + DescribeSiteOptions(patterns) +
                ". Give patterns that cover them, or --drop-flags to take the flags away");
}

std::string FlagTotals(const std::vector<ListEntry>& entries) {
  size_t critical = 0, once = 0;
  for (const ListEntry& e : entries) {
    // A bool adds 0 or 1. A file with both flags counts in both totals.
    critical += e.critical;
    once += e.once;
  }
  return std::to_string(critical) + " critical, " + std::to_string(once) + " once";
}

std::string DescribeSelfChange(const std::optional<ListSelf>& before,
                               const std::optional<ListSelf>& after) {
  if (!after) return before ? "removed (players' launchers no longer update themselves)" : "none";
  const std::string name = "\"" + Printable(after->name) + "\"";
  if (!before) return name + ", added";
  // The name is compared before the content, so a launcher that was renamed and changed in one
  // publish is reported as renamed only.
  if (before->name != after->name) {
    return name + ", renamed from \"" + Printable(before->name) + "\"";
  }
  return name + (before->hash == after->hash ? ", unchanged" : ", updated");
}

std::string DescribeSignatureChange(bool before, bool after) {
  if (after) return before ? "signed again" : "added";
  return before ? "removed" : "none";
}

// Creates SITE_DIR and the folders above it that are missing, each readable by the web server.
void CreateSite(const fs::path& site) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Collects from the deepest folder upward and creates in the reverse order: for "/srv/www/game"
  // with only "/srv" present, "www" is made before "game".
  for (fs::path p = site; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so without this the loop would not end if even the root could
    // not be found.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder since the check above.
    if (!CreateSiteFolder(*it) && errno != EEXIST) {
      throw Refusal("cannot create SITE_DIR " + Printable(platform::Utf8Path(*it)) + ": " +
                    SystemError(errno));
    }
  }
}

void WarnUnreadableSite(const fs::path& site) {
  platform::os::PathStatus st;
  if (platform::os::StatusOfPath(platform::Utf8Path(site), true, st) &&
      (st.permissionBits & 0005) != 0005) {
    std::fprintf(stderr,
                 "publish: warning: SITE_DIR %s has mode %04o: a web server that runs as another "
                 "user cannot read it and answers 403 (chmod 755 it)\n",
                 Printable(platform::Utf8Path(site)).c_str(),
                 static_cast<unsigned>(st.permissionBits));
  }
}

// Carries out one publish or its dry run. Unusable arguments print a message and return
// kBadArgument; refusals are thrown for Publish to report.
int Run(const Options& options) {
  std::error_code ec;
  // Resolves links, so that the comparison with the site's path further down works on real
  // locations. The folder must exist.
  const fs::path game = fs::canonical(options.gameDir, ec);
  if (ec || !fs::is_directory(game)) {
    std::fprintf(stderr, "publish: GAME_DIR %s is not a folder\n",
                 platform::Utf8Path(options.gameDir).c_str());
    return kBadArgument;
  }
  // The weak form accepts a path whose last parts do not exist yet, as on a first publish.
  const fs::path site = fs::weakly_canonical(fs::absolute(options.siteDir), ec);
  if (ec) {
    std::fprintf(stderr, "publish: SITE_DIR %s: %s\n", platform::Utf8Path(options.siteDir).c_str(),
                 ec.message().c_str());
    return kBadArgument;
  }
  // A site inside the game folder would be scanned as game files by the next publish.
  if (IsInside(site, game)) {
    std::fprintf(stderr, "publish: SITE_DIR %s lies inside GAME_DIR %s\n",
                 platform::Utf8Path(site).c_str(), platform::Utf8Path(game).c_str());
    return kBadArgument;
  }
  if (fs::exists(site, ec) && !fs::is_directory(site, ec)) {
    std::fprintf(stderr, "publish: SITE_DIR %s is not a folder\n",
                 platform::Utf8Path(site).c_str());
    return kBadArgument;
  }

  // 1. The site as it is, read under its lock: its list, its signature, its options.
  const bool siteExisted = fs::exists(site, ec);
  PreviousList previous;
  SiteOptions remembered;
  bool siteSigned = false;
  // Declared outside the block so that the lock is held until Run returns, whichever branch takes
  // it.
  Fd lock;
  if (siteExisted) {
    lock = LockSite(site);
    previous = ReadPreviousList(site);
    const RememberedOptions kept = ReadRememberedOptions(site);
    remembered = kept.options;
    if (!kept.note.empty()) std::fprintf(stderr, "publish: note: %s\n", kept.note.c_str());
    siteSigned = fs::exists(site / engine::kListSignatureName, ec);
  }
  std::string reused;
  const SiteOptions chosen = ChooseOptions(options, remembered, previous, siteSigned, reused);
  if (!reused.empty()) {
    std::printf("publish: reusing the options the site was published with: %s\n", reused.c_str());
  }

  if (const std::string problem = HistoryProblem(chosen.patches, chosen.history, game, site);
      !problem.empty()) {
    std::fprintf(stderr, "publish: %s\n", problem.c_str());
    return kBadArgument;
  }

  // 2. Everything that can be refused is checked before the site is touched.
  std::vector<Source> sources = ScanGame(game);

  std::optional<std::string> selfName;
  fs::path selfPath;
  if (chosen.self) {
    const char* which = options.self ? "--self" : "the remembered --self";
    selfPath = fs::canonical(*chosen.self, ec);
    if (ec || !fs::is_regular_file(selfPath)) {
      std::fprintf(stderr, "publish: %s %s is not a file%s\n", which,
                   platform::Utf8Path(*chosen.self).c_str(),
                   options.self ? "" : " (give --self FILE, or --no-self to drop the launcher)");
      return kBadArgument;
    }
    // Passes the path as it was chosen, not the resolved one, so a link to the launcher gives its
    // own name and not that of its target.
    selfName = ChooseSelfName(options, *chosen.self, previous);
    // Must come before CheckCollisions, which would otherwise find the launcher's name twice.
    LeaveOutSelf(sources, selfPath, *selfName);
    RefuseTheStampPath(sources, selfPath);
  } else if (options.selfName) {
    std::fprintf(stderr, "publish: --self-name needs the launcher (--self FILE)\n");
    return kBadArgument;
  }
  CheckCollisions(sources, selfName);
  std::optional<std::string> signingKey;
  if (chosen.signKey) {
    try {
      signingKey = ReadSigningKey(*chosen.signKey);
    } catch (const Refusal& e) {
      // A key named on the command line keeps its plain message. One that came from the remembered
      // options gets a hint, since the operator did not name it this time.
      if (options.signKey) throw;
      throw Refusal(std::string("the remembered ") + e.what() +
                    " (give --sign KEY, or --unsigned to remove the signature)");
    }
  }

  std::vector<bool> criticalUsed(chosen.criticalPatterns.size());
  std::vector<bool> onceUsed(chosen.oncePatterns.size());
  std::vector<ListEntry> entries;
  // Builds one entry per source in the same order; hashes, sizes and times are filled in by index
  // once the jobs are done.
  for (const Source& s : sources) {
    ListEntry entry;
    entry.path = s.rel;
    entry.critical = MatchesAny(chosen.criticalPatterns, s.rel, criticalUsed);
    entry.once = MatchesAny(chosen.oncePatterns, s.rel, onceUsed);
    entries.push_back(entry);
  }
  WarnUnused(chosen.criticalPatterns, criticalUsed, "--critical");
  WarnUnused(chosen.oncePatterns, onceUsed, "--once");
  // Compared here, while the site is still untouched, because the flags depend only on the
  // patterns and not on the files' content.
  const FlagChanges flagChanges = CompareFlags(previous, entries);
  if (!options.dropFlags) RefuseLostFlags(flagChanges, chosen);
  // Only the figures of the list are unknown before compressing, and none is written shorter than
  // a 0: a list this size already is too large whatever they turn out to be.
  RefuseListBeyondLimit(
      FileListDocument(selfName ? std::optional(ListSelf{*selfName}) : std::nullopt, entries, 0,
                       PublisherVersion())
          .size());

  if (!options.dryRun) {
    if (!siteExisted) {
      CreateSite(site);
      // A new site can only be locked once its folder exists; up to this point there was nothing
      // in it to protect.
      lock = LockSite(site);
    } else {
      WarnUnreadableSite(site);
    }
  }

  // 3. Hash every file; compress what changed, into temporary names beside the copies.
  std::vector<Job> jobs;
  // One job per source in the order of `entries`, and then the launcher's. Later steps read
  // jobs[i] next to entries[i] and find the launcher with jobs.back().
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
    // A launcher under a new name gets no previous entry, because its copy goes to another path
    // than before.
    if (previous.self && previous.self->name == *selfName) {
      // The 0 stands in the timestamp's place: a self entry has none, and the launcher's job is
      // not part of the loop that reads timestamps.
      job.previous = PreviousEntry{previous.self->hash, previous.self->size, 0};
    }
    jobs.push_back(std::move(job));
  }

  PatchPublish patches(site, chosen.patches, chosen.history);
  SiteFolders folders(site);
  // Undoes what this run has created so far. Only jobs that still own a temporary file are
  // touched, so a copy that was already renamed into place stays.
  auto discard = [&] {
    patches.Discard();
    for (Job& job : jobs) {
      if (!job.temp.empty()) RemoveFile(job.temp);
    }
    folders.RemoveCreated();
    if (!siteExisted) RemoveFolder(site);
  };
  try {
    if (!options.dryRun) {
      // All folders are made before the jobs run, because the temporary files are written beside
      // the copies.
      for (const Job& job : jobs) folders.Need(job.copyRel);
    }
    const unsigned threads =
        options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    RunJobs(jobs, site, threads, options.progress, options.dryRun);
    // Jobs leave their failure in `error`; the first one in job order becomes the refusal, before
    // any copy has been put in place.
    for (const Job& job : jobs) {
      if (!job.error.empty()) throw Refusal(job.error + "; nothing was published");
    }
    for (const Job& job : jobs) {
      // Renaming a file over a folder would fail halfway through the renames. Finding it here
      // leaves the served copies as they were.
      if (!job.temp.empty() && fs::is_directory(site / platform::FileSystemPath(job.copyRel), ec)) {
        throw Refusal("the copy " + Printable(job.copyRel) +
                      " would replace a folder of the site; nothing was published");
      }
    }
  } catch (...) {
    if (!options.dryRun) discard();
    throw;
  }

  // 4. Timestamps: unchanged content keeps its time; new and changed files get the publish
  //    time, always above every time the site has issued before.
  double fresh = Now();
  // Covers a clock that was set back: if the site has already issued 2000.0 and the clock says
  // 1999.0, the new time is the next double above 2000.0.
  if (!(fresh > previous.newest)) {
    fresh = std::nextafter(previous.newest, std::numeric_limits<double>::infinity());
  }
  // Starts from the previous maximum, so that the value is kept even when the file that had it has
  // left the list.
  double newest = previous.newest;
  size_t compressed = 0, changed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Job& job = jobs[i];
    ListEntry& entry = entries[i];
    entry.hash = job.hash;
    entry.size = job.copySize;
    // A reused copy keeps the plain size the list gave for it. If the list has none, value_or(-1)
    // fails the test and the scanned size is used.
    entry.plainSize = job.reused && job.previous->plainSize.value_or(-1) >= 0
                          ? *job.previous->plainSize
                          : static_cast<int64_t>(job.plainSize);
    // Only the hash decides, so a file that was compressed again with the same content keeps its
    // time and is not counted as changed.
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
  std::set<std::string> current;
  for (const Job& job : jobs) current.insert(job.copyRel);
  std::vector<std::string> left;
  // Compares names of copies and includes the launcher's: a former game file whose path is now the
  // launcher's name is not listed for removal, as that copy is in use.
  for (const auto& [rel, entry] : previous.entries) {
    if (!current.count(rel + kCopySuffix)) left.push_back(rel);
  }

  const std::string flagsLine =
      "flags: " + FlagTotals(entries) +
      (DescribeFlagChanges(flagChanges).empty() ? ""
                                                : "; changed: " + DescribeFlagChanges(flagChanges));
  const std::string selfLine = "launcher: " + DescribeSelfChange(previous.self, self);
  std::string signatureLine =
      "signature: " + DescribeSignatureChange(siteSigned, signingKey.has_value());
  // The dry run ends before the list is signed and before patches are made; its figures come from
  // the jobs, which ran in their dry mode.
  if (options.dryRun) {
    std::printf(
        "dry run, nothing was written: would publish %zu files%s to %s: %zu new or changed, "
        "%zu to compress, %zu to remove\n%s\n%s\n%s\n",
        entries.size(), self ? " and the launcher" : "", platform::Utf8Path(site).c_str(), changed,
        compressed, left.size(), flagsLine.c_str(), selfLine.c_str(), signatureLine.c_str());
    if (chosen.patches > 0) std::printf("patches: not made in a dry run\n");
    return kPublished;
  }

  // A signed list says when it was written: launchers that carry the key refuse an older one.
  std::optional<Freshness> freshness;
  if (signingKey) {
    freshness = ChooseFreshness(previous.serial, chosen.validFor, std::chrono::system_clock::now());
  }
  const std::string document =
      FileListDocument(self, entries, newest, PublisherVersion(),
                       freshness ? FreshnessAttributes(*freshness) : Attributes{});
  try {
    RefuseListBeyondLimit(document.size());
  } catch (...) {
    discard();
    throw;
  }
  std::string signature;
  if (signingKey) {
    platform::String problem;
    // The signature covers exactly these bytes, so `document` must not change between here and the
    // write. An empty result means that signing failed.
    signature = engine::SignList(document, *signingKey, &problem);
    if (signature.empty()) {
      discard();
      throw Refusal("cannot sign the list: " + problem + "; nothing was published");
    }
  }

  std::vector<PatchSource> patchSources;
  // Runs over the entries and not the jobs, which leaves out the launcher: it gets no patches.
  for (size_t i = 0; i < entries.size(); ++i) {
    patchSources.push_back(
        {entries[i].path, jobs[i].source, jobs[i].hash, jobs[i].copySize, entries[i].plainSize});
  }
  try {
    // The last long step before anything served changes, so a failure can still be undone
    // completely by `discard`.
    patches.Make(patchSources,
                 options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency()),
                 signingKey);
  } catch (...) {
    discard();
    throw;
  }

  // 5. Copies and patches into place, then the patch list, then the list (atomically, last),
  //    then the copies that left.
  std::set<std::string> dirs;
  for (Job& job : jobs) {
    if (job.temp.empty()) continue;
    const fs::path target = site / platform::FileSystemPath(job.copyRel);
    if (!Rename(job.temp, target)) {
      // Saved first, because the file operations in `discard` can overwrite errno before the
      // message is built.
      const int error = errno;
      discard();
      throw Refusal("cannot put " + Printable(platform::Utf8Path(target)) +
                    " in place: " + SystemError(error));
    }
    // From here on the file is the served copy; with the name cleared, a later `discard` no longer
    // looks for it.
    job.temp.clear();
    dirs.insert(platform::Utf8Path(target.parent_path()));
  }
  // Flushes each changed folder once, before the list is written, so that after a power loss the
  // new list does not name copies whose renames were lost.
  for (const std::string& dir : dirs) FsyncFolder(platform::FileSystemPath(dir));
  try {
    patches.PutInPlace();
    patches.WriteList();
  } catch (...) {
    // Only the patches are taken back here, as the copies are already in place and have no
    // temporary files left.
    patches.Discard();
    throw;
  }
  if (signingKey) {
    ReplaceSignedList(site, document, signature);
  } else {
    // The list goes first: removing the signature before it would leave the old list unsigned for
    // a moment, and launchers that carry the key refuse that.
    ReplaceAtomically(site, kListName, document);
    RemoveStaleSignature(site);
  }

  const std::string patchLine = patches.Finish();
  // Old copies go only after the list has been replaced, since until then the list being served
  // still names them.
  for (const std::string& rel : left) RemoveCopy(site, rel + kCopySuffix);
  // The old launcher copy goes when the launcher was dropped or renamed, unless a file of this
  // publish now uses the same copy name.
  if (previous.self && !current.count(previous.self->name + kCopySuffix)) {
    RemoveCopy(site, previous.self->name + kCopySuffix);
  }
  // The new list is already being served, so a failure here is a warning and does not change the
  // result.
  try {
    RememberOptions(site, chosen);
  } catch (const Refusal& e) {
    std::fprintf(stderr,
                 "publish: warning: the site was published, but its options were not remembered "
                 "(%s): give them all again next time\n",
                 e.what());
  }

  if (freshness) signatureLine += "; " + DescribeFreshness(*freshness);
  std::printf(
      "published %zu files%s to %s: %zu new or changed, %zu compressed, %zu removed\n%s\n%s\n%s\n",
      entries.size(), self ? " and the launcher" : "", platform::Utf8Path(site).c_str(), changed,
      compressed, left.size(), flagsLine.c_str(), selfLine.c_str(), signatureLine.c_str());
  if (!patchLine.empty()) std::printf("%s\n", patchLine.c_str());
  return kPublished;
}

// The site's list again, every entry as it is, with a higher serial, a new expiry and a new
// signature: what a timer runs so that a list with an expiry stays fresh between publishes.
int Refresh(const Options& options) {
  std::error_code ec;
  const fs::path site = fs::weakly_canonical(fs::absolute(options.siteDir), ec);
  if (ec || !fs::is_directory(site, ec) || !fs::exists(site / kListName, ec)) {
    std::fprintf(stderr, "publish: --refresh: SITE_DIR %s holds no %s; publish the game first\n",
                 platform::Utf8Path(options.siteDir).c_str(), kListName);
    return kBadArgument;
  }
  // Held until the function returns, so that a refresh started by a timer cannot mix with a
  // publish that is running.
  const Fd lock = LockSite(site);
  const PreviousList previous = ReadPreviousList(site);
  const RememberedOptions kept = ReadRememberedOptions(site);
  if (!kept.note.empty()) std::fprintf(stderr, "publish: note: %s\n", kept.note.c_str());
  const SiteOptions& remembered = kept.options;
  SiteOptions chosen = remembered;
  if (options.signKey) chosen.signKey = fs::absolute(*options.signKey);
  if (options.validFor) chosen.validFor = options.validFor;
  // Applied after the given period, so the switch wins when both are present.
  if (options.noExpiry) chosen.validFor.reset();
  if (!chosen.signKey) {
    throw Refusal(
        "--refresh re-signs the list, and the site is published without a key; nothing "
        "was changed. Give --sign KEY (or publish with --sign first)");
  }
  const std::string key = ReadSigningKey(*chosen.signKey);

  std::vector<ListEntry> entries;
  for (const auto& [path, e] : previous.entries) {
    // The new list states a plain size for each entry. Refresh does not look at the game's files,
    // so it has nowhere to get a missing one from.
    if (!e.plainSize) {
      throw Refusal("the site's list comes from an earlier publisher and gives no plain size for " +
                    Printable(path) + "; nothing was changed. Publish the game once, then refresh");
    }
    // The values follow the order of ListEntry's fields. The old timestamp is carried over, so a
    // refresh marks no file as changed.
    entries.push_back({e.critical, e.once, path, e.hash, e.size, *e.plainSize, e.timestamp});
  }
  const Freshness freshness =
      ChooseFreshness(previous.serial, chosen.validFor, std::chrono::system_clock::now());
  // Passes on the previous maximum, so that the next publish still issues times above it.
  const std::string document = FileListDocument(previous.self, entries, previous.newest,
                                                PublisherVersion(), FreshnessAttributes(freshness));
  RefuseListBeyondLimit(document.size());
  platform::String problem;
  const std::string signature = engine::SignList(document, key, &problem);
  if (signature.empty())
    throw Refusal("cannot sign the list: " + problem + "; nothing was changed");
  if (options.dryRun) {
    std::printf("dry run, nothing was written: would refresh the list of %zu files: %s\n",
                entries.size(), DescribeFreshness(freshness).c_str());
    return kPublished;
  }
  ReplaceSignedList(site, document, signature);
  // Writes the options only when this call changed them; a timer that gives none leaves them as
  // they are.
  if (chosen != remembered) {
    try {
      RememberOptions(site, chosen);
    } catch (const Refusal& e) {
      std::fprintf(stderr,
                   "publish: warning: the list was refreshed, but its options were not "
                   "kept (%s)\n",
                   e.what());
    }
  }
  std::printf("refreshed the list of %zu files%s in %s: %s\n", entries.size(),
              previous.self ? " and the launcher" : "", platform::Utf8Path(site).c_str(),
              DescribeFreshness(freshness).c_str());
  return kPublished;
}

}  // namespace

int Publish(const Options& options) {
  try {
    return options.refresh ? Refresh(options) : Run(options);
  } catch (const Refusal& e) {
    std::fprintf(stderr, "publish: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publish: %s; nothing was published\n", e.what());
    return kRefused;
  }
}

}  // namespace publisher
