// The publisher, run as the operator runs it: its site read back with the engine's own reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "Glob.h"
#include "Processes.h"
#include "SigningKeys.h"
#include "Site.h"
#include "SiteOptions.h"
#include "TempDir.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/FileList.h"
#include "engine/ListFreshness.h"
#include "engine/ListSignature.h"
#include "platform/MemoryStream.h"
#include "platform/MessageBox.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::ToolResult;
using testsupport::WriteFile;

ToolResult Publish(const TempDir& scratch, std::vector<std::string> args) {
  args.insert(args.begin(), PUBLISH_EXE);
  return RunTool(args, scratch.Path().string());
}

struct Listed {
  engine::FileSet files;
  engine::File self;
};

Listed ReadList(const fs::path& site) {
  const std::string bytes = testsupport::Slurp((site / "files.xml").string());
  platform::TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  Listed listed;
  platform::MessageBoxRecorder boxes;
  EXPECT_TRUE(engine::ParseFileList(body, listed.files, listed.self));
  EXPECT_TRUE(boxes.Records().empty());
  return listed;
}

std::string HashText(const engine::Digest& digest) {
  std::string text;
  char hex[3];
  for (uint8_t b : digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

std::string Utf8(const platform::String& text) {
  return text;
}

std::string SlashPath(const engine::File& f) {
  std::string path = Utf8(f.Path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::map<std::string, engine::File> ByPath(const Listed& listed) {
  std::map<std::string, engine::File> map;
  for (const engine::File& f : listed.files) map[SlashPath(f)] = f;
  return map;
}

// Every file and folder of a tree with what identifies its state.
std::string Snapshot(const fs::path& root) {
  std::map<std::string, std::string> items;
  if (!fs::exists(root)) return "(absent)";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::ostringstream state;
    state << st.st_mode << " " << st.st_size << " " << st.st_ino << " " << st.st_mtim.tv_sec << "."
          << st.st_mtim.tv_nsec;
    if (entry.is_regular_file())
      state << " " << testsupport::Md5Hex(testsupport::Slurp(entry.path()));
    items[fs::relative(entry.path(), root).string()] = state.str();
  }
  std::string text;
  for (const auto& [path, state] : items) text += path + ": " + state + "\n";
  return text;
}

// A small game: nested folders, a space and a non-ASCII letter, an empty file, "&" in a name.
struct Game {
  TempDir dir;
  fs::path game = dir.Path() / "game";
  fs::path site = dir.Path() / "site";
  fs::path launcher = dir.Path() / "bin" / "Duskhollow Launcher";

  Game() {
    WriteFile((game / "readme.txt").string(), "Welcome to Duskhollow.\n");
    WriteFile((game / "empty.dat").string(), "");
    WriteFile((game / "Data" / "Sub Folder" / "naïve café.pak").string(),
              std::string(200000, 'x') + "end");
    WriteFile((game / "Data" / "maps" / "R&D #1.map").string(), "map data");
    WriteFile((game / "config" / "game.ini").string(), "[video]\nwidth=1280\n");
    WriteFile((game / "saves" / "user.cfg").string(), "name=player\n");
    std::string random(70000, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919) >> 3);
    WriteFile((game / "bin.dat").string(), random);
    WriteFile(launcher.string(), "launcher executable v1");
  }

  ToolResult Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "-q", "-c", "**/*.ini", "-o", "saves/*", "-s", launcher.string(), "-j", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(game.string());
    args.push_back(site.string());
    return Publish(dir, args);
  }
};

void ExpectCopiesMatchList(const fs::path& game, const fs::path& site, const Listed& listed) {
  for (const engine::File& f : listed.files) {
    const std::string rel = SlashPath(f);
    const fs::path copy = site / (rel + ".bz2");
    ASSERT_TRUE(fs::exists(copy)) << rel;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(copy)), f.Size) << rel;
    std::string rest;
    const auto plain = testsupport::DecodeStreams(testsupport::Slurp(copy.string()), &rest);
    ASSERT_EQ(plain.size(), 1u) << rel;
    EXPECT_TRUE(rest.empty()) << rel;
    EXPECT_EQ(testsupport::Md5Hex(plain[0]), HashText(f.Hash)) << rel;
    EXPECT_EQ(plain[0], testsupport::Slurp((game / rel).string())) << rel;
  }
}

TEST(Publisher, PublishedTreeIsReadByTheEngineAndEveryCopyDecodesToItsDigest) {
  Game g;
  const ToolResult r = g.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const Listed listed = ReadList(g.site);
  const auto files = ByPath(listed);
  std::vector<std::string> paths;
  for (const auto& [path, f] : files) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Data/Sub Folder/naïve café.pak",
                                             "Data/maps/R&D #1.map", "bin.dat", "config/game.ini",
                                             "empty.dat", "readme.txt", "saves/user.cfg"}));
  for (const auto& [path, f] : files) {
    EXPECT_EQ(f.Critical, path == "config/game.ini") << path;
    EXPECT_EQ(f.Once, path == "saves/user.cfg") << path;
    EXPECT_GT(f.Timestamp, 1.6e9) << path;
    EXPECT_GT(f.Size, 0) << path;
  }
  ExpectCopiesMatchList(g.game, g.site, listed);

  // The self entry: the launcher's name, the digest of the plain file, the size of its copy.
  EXPECT_EQ(Utf8(listed.self.Path), "Duskhollow Launcher");
  EXPECT_EQ(HashText(listed.self.Hash),
            testsupport::Md5Hex(testsupport::Slurp(g.launcher.string())));
  const fs::path selfCopy = g.site / "Duskhollow Launcher.bz2";
  EXPECT_EQ(listed.self.Size, static_cast<int64_t>(fs::file_size(selfCopy)));
  EXPECT_EQ(testsupport::DecodeStreams(testsupport::Slurp(selfCopy.string())).at(0),
            "launcher executable v1");

  // The raw text: self first, attribute order, escaping, no temporary file left behind.
  const std::string xml = testsupport::Slurp((g.site / "files.xml").string());
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  const size_t root = xml.find('<', xml.find("?>"));
  const size_t firstChild = xml.find('<', root + 1);
  EXPECT_EQ(xml.compare(firstChild, 6, "<self "), 0) << xml;
  EXPECT_NE(xml.find("path=\"Data\\maps\\R&amp;D #1.map\""), std::string::npos) << xml;
  const std::regex entry(
      "^\t<(normal|critical) path=\"[^\"]*\" size=\"[0-9]+\" hash=\"[0-9a-f]{32}\" "
      "timestamp=\"[0-9a-f]{1,16}\"( once=\"once\")? plainsize=\"[0-9]+\" />$");
  const std::regex self(
      "^\t<self path=\"Duskhollow Launcher\" hash=\"[0-9a-f]{32}\" "
      "size=\"[0-9]+\"/>$");
  std::istringstream lines(xml);
  std::string line;
  int entries = 0, selves = 0;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, entry)) ++entries;
    if (std::regex_match(line, self)) ++selves;
  }
  EXPECT_EQ(entries, 7) << xml;
  EXPECT_EQ(selves, 1) << xml;
  EXPECT_NE(xml.find("<critical path=\"config\\game.ini\""), std::string::npos);
  EXPECT_NE(xml.find("once=\"once\" plainsize=\""), std::string::npos);
  for (const auto& item : fs::recursive_directory_iterator(g.site)) {
    EXPECT_EQ(item.path().filename().string().find(".~publish"), std::string::npos) << item.path();
  }
}

// A launcher that also lies in GAME_DIR (the --self file itself, or a copy under the launcher's
// name) used to be refused as a file "a client cannot tell from itself".
TEST(Publisher, LauncherInsideTheGameFolderIsLeftOutOfTheEntriesAndSaidSo) {
  const struct {
    const char* name;
    const char* gameFile;  // written into GAME_DIR
    const char* content;
    bool selfIsTheGameFile;  // --self names the file in GAME_DIR, else bin/launcher
    const char* note;
  } cases[] = {
      {"the --self file itself", "launcher", "launcher", true, "the --self file lies inside"},
      {"a copy under the launcher's name", "launcher", "launcher", false,
       "the launcher's own file name"},
      {"another file under the launcher's name in other letter case", "LAUNCHER", "old build",
       false, "its content differs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game g;
    const fs::path inGame = g.game / c.gameFile;
    const fs::path outside = g.dir.Path() / "bin" / "launcher";
    WriteFile(inGame.string(), c.content);
    WriteFile(outside.string(), "launcher");
    const fs::path self = c.selfIsTheGameFile ? inGame : outside;
    const ToolResult r =
        Publish(g.dir, {"-q", "--self", self.string(), g.game.string(), g.site.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    const Listed listed = ReadList(g.site);
    EXPECT_EQ(Utf8(listed.self.Path), "launcher");
    EXPECT_EQ(ByPath(listed).count(c.gameFile), 0u);
    EXPECT_EQ(ByPath(listed).size(), 7u);
    EXPECT_EQ(listed.self.Size, static_cast<int64_t>(fs::file_size(g.site / "launcher.bz2")));
  }
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(Publisher, RepublishKeepsUnchangedTimestampsAndCopiesAndRemovesWhatLeft) {
  Game g;
  ASSERT_EQ(g.Run().exitCode, 0);
  const auto before = ByPath(ReadList(g.site));
  double newestBefore = 0;
  for (const auto& [path, f] : before) newestBefore = std::max(newestBefore, f.Timestamp);
  const struct stat touchedCopy = StatOf(g.site / "readme.txt.bz2");
  const struct stat selfCopy = StatOf(g.site / "Duskhollow Launcher.bz2");

  // Change one file, touch another's time without changing it, remove a third.
  WriteFile((g.game / "config" / "game.ini").string(), "[video]\nwidth=1920\n");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};  // modification time in 1970
  ASSERT_EQ(::utimensat(AT_FDCWD, (g.game / "readme.txt").c_str(), times, 0), 0);
  fs::remove(g.game / "saves" / "user.cfg");
  fs::remove(g.game / "saves");

  const ToolResult r = g.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("1 new or changed, 1 compressed, 1 removed"), std::string::npos) << r.out;
  const Listed listed = ReadList(g.site);
  const auto after = ByPath(listed);
  ASSERT_EQ(after.size(), before.size() - 1);
  for (const auto& [path, f] : after) {
    if (path == "config/game.ini") {
      EXPECT_GT(f.Timestamp, newestBefore);
      EXPECT_NE(f.Hash, before.at(path).Hash);
    } else {
      EXPECT_EQ(f.Timestamp, before.at(path).Timestamp) << path;
      EXPECT_EQ(f.Size, before.at(path).Size) << path;
    }
  }
  ExpectCopiesMatchList(g.game, g.site, listed);

  // The untouched copies were not written again; the removed file's copy and folder are gone.
  const struct stat touchedAfter = StatOf(g.site / "readme.txt.bz2");
  EXPECT_EQ(touchedAfter.st_ino, touchedCopy.st_ino);
  EXPECT_EQ(touchedAfter.st_mtim.tv_sec, touchedCopy.st_mtim.tv_sec);
  EXPECT_EQ(touchedAfter.st_mtim.tv_nsec, touchedCopy.st_mtim.tv_nsec);
  EXPECT_EQ(StatOf(g.site / "Duskhollow Launcher.bz2").st_ino, selfCopy.st_ino);
  EXPECT_FALSE(fs::exists(g.site / "saves" / "user.cfg.bz2"));
  EXPECT_FALSE(fs::exists(g.site / "saves"));
}

// A timestamp from the future (a clock that was ahead, or another publisher's scale) stays the
// floor for every later change, even after the entry that carried it has left the list.
TEST(Publisher, NewTimestampStaysAboveAFutureTimestampOfARemovedEntry) {
  Game g;
  ASSERT_EQ(g.Run().exitCode, 0);
  // Give readme.txt a timestamp far ahead of the clock (year 2500), as a previous list could.
  const double future = 16725225600.0;
  uint64_t bits;
  std::memcpy(&bits, &future, sizeof bits);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(bits));
  std::string xml = testsupport::Slurp((g.site / "files.xml").string());
  const size_t at = xml.find("timestamp=\"", xml.find("path=\"readme.txt\"")) + 11;
  xml.replace(at, xml.find('"', at) - at, hex);
  const size_t root = xml.find("newest=\"") + 8;
  xml.replace(root, xml.find('"', root) - root, "0");  // the root's memory of it is lost too
  WriteFile((g.site / "files.xml").string(), xml);
  ASSERT_EQ(ByPath(ReadList(g.site)).at("readme.txt").Timestamp, future);

  // First publish: readme.txt unchanged keeps the future time; the changed file goes above it.
  WriteFile((g.game / "empty.dat").string(), "no longer empty");
  ASSERT_EQ(g.Run().exitCode, 0);
  auto listed = ByPath(ReadList(g.site));
  EXPECT_EQ(listed.at("readme.txt").Timestamp, future);
  const double first = listed.at("empty.dat").Timestamp;
  EXPECT_GT(first, future);

  // Then readme.txt leaves and another file changes: still above every earlier timestamp.
  fs::remove(g.game / "readme.txt");
  WriteFile((g.game / "bin.dat").string(), "other content");
  ASSERT_EQ(g.Run().exitCode, 0);
  listed = ByPath(ReadList(g.site));
  EXPECT_GT(listed.at("bin.dat").Timestamp, first);
  EXPECT_EQ(listed.at("empty.dat").Timestamp, first);
}

// Creates dirs/name below `root` with *at calls, so the whole path may exceed PATH_MAX.
void MakeDeepFile(const fs::path& root, const std::vector<std::string>& dirs,
                  const std::string& name) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const std::string& d : dirs) {
    ASSERT_EQ(::mkdirat(fd, d.c_str(), 0755), 0);
    const int next = ::openat(fd, d.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
}

struct RefusalCase {
  const char* name;
  std::function<void(const fs::path& game, const fs::path& site)> arrange;
  std::vector<std::string> options;
  int exitCode;
  std::vector<std::string> messageParts;
};

TEST(Publisher, RefusesWhatClientsCannotRequestAndLeavesTheSiteUnchanged) {
  const std::string longSegment = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "é";  // 200 bytes in UTF-8
    return s;
  }();
  const std::vector<RefusalCase> cases = {
      {"star in a name",
       [](auto& game, auto&) { WriteFile((game / "Data" / "a*b.dat").string(), "x"); },
       {},
       1,
       {"Data/a*b.dat", "\"*\""}},
      {"control character",
       [](auto& game, auto&) { WriteFile((game / "bad\x01name.txt").string(), "x"); },
       {},
       1,
       {"bad\\x01name.txt", "control character"}},
      {"backslash in a name",
       [](auto& game, auto&) { WriteFile((game / "a\\b.txt").string(), "x"); },
       {},
       1,
       {"a\\b.txt", "folder separator"}},
      {"symbolic link out of the tree",
       [](auto& game, auto&) { fs::create_directory_symlink("/etc", game / "etc-link"); },
       {},
       1,
       {"etc-link", "outside GAME_DIR"}},
      {"symbolic link to a file out of the tree",
       [](auto& game, auto&) {
         WriteFile((game.parent_path() / "secret.txt").string(), "secret");
         fs::create_symlink(game.parent_path() / "secret.txt", game / "Data" / "s.txt");
       },
       {},
       1,
       {"Data/s.txt", "outside GAME_DIR"}},
      {"over-long path",
       [&](auto& game, auto&) {
         MakeDeepFile(game, std::vector<std::string>(20, longSegment), std::string(100, 'f'));
       },
       {},
       1,
       {"4120 bytes long", "4095 bytes"}},
      {"list beyond what a launcher reads",
       [](auto& game, auto&) {
         // Names of "&", which the list writes as "&amp;": 3,800 entries of about 18 KB each.
         fs::path folder = game;
         for (int i = 0; i < 15; ++i) folder /= std::string(240, '&');
         fs::create_directories(folder);
         for (int i = 0; i < 3800; ++i) {
           WriteFile((folder / (std::string(50, '&') + std::to_string(i))).string(), "");
         }
       },
       {},
       1,
       {"more than a launcher reads", std::to_string(engine::kMaxListBytes) + " bytes",
        "nothing was published"}},
      {"names equal but for letter case",
       [](auto& game, auto&) { WriteFile((game / "Data" / "OK.DAT").string(), "x"); },
       {},
       1,
       {"Data/ok.dat", "letter case"}},
      {"question mark",
       [](auto& game, auto&) { WriteFile((game / "what?.txt").string(), "x"); },
       {},
       1,
       {"what?.txt", "\"?\", which Windows does not allow"}},
      {"quote and vertical bar",
       [](auto& game, auto&) { WriteFile((game / "Data" / "say \"a|b\"").string(), "x"); },
       {},
       1,
       {"Data/say \"a|b\"", "Windows does not allow"}},
      {"device name with an extension",
       [](auto& game, auto&) { WriteFile((game / "Data" / "aux.txt").string(), "x"); },
       {},
       1,
       {"Data/aux.txt", "device name on Windows"}},
      {"device name as a folder",
       [](auto& game, auto&) { WriteFile((game / "LPT\u00b2" / "x.txt").string(), "x"); },
       {},
       1,
       {"refused \"LPT\u00b2\"", "device name on Windows"}},
      {"console device",
       [](auto& game, auto&) { WriteFile((game / "conout$").string(), "x"); },
       {},
       1,
       {"conout$", "device name on Windows"}},
      {"folder ending in a dot",
       [](auto& game, auto&) { WriteFile((game / "Data." / "x.txt").string(), "x"); },
       {},
       1,
       {"refused \"Data.\"", "ends in a dot"}},
      {"name ending in a space",
       [](auto& game, auto&) { WriteFile((game / "notes.txt ").string(), "x"); },
       {},
       1,
       {"notes.txt ", "ends in a space"}},
      {"escape sequence in a name",
       [](auto& game, auto&) { WriteFile((game / "a\x1b]0;owned\x07").string(), "x"); },
       {},
       1,
       {"a\\x1B]0;owned\\x07", "control character"}},
      {"the launcher's parts folder",
       [](auto& game, auto&) { WriteFile((game / ".dusk-downloads" / "0.part").string(), "x"); },
       {},
       1,
       {"refused \".dusk-downloads\"", "working folder"}},
      {"the launcher's held folder",
       [](auto& game, auto&) { WriteFile((game / ".DUSK-HELD" / "a.held").string(), "x"); },
       {},
       1,
       {"refused \".DUSK-HELD\"", "working folder"}},
      {"sharp s beside ss",
       [](auto& game, auto&) {
         WriteFile((game / "Data" / "Strasse.txt").string(), "x");
         WriteFile((game / "Data" / "Stra\u00dfe.txt").string(), "y");
       },
       {},
       1,
       {"Data/Stra\u00dfe.txt", "\"Data/Strasse.txt\"", "leave one of them out"}},
      {"ae beside \u00e6 (Windows)",
       [](auto& game, auto&) {
         WriteFile((game / "aether.txt").string(), "x");
         WriteFile((game / "\u00e6ther.txt").string(), "y");
       },
       {},
       1,
       {"\u00e6ther.txt", "\"aether.txt\"", "Windows launcher"}},
      {"aa beside \u00e5 (Danish)",
       [](auto& game, auto&) {
         WriteFile((game / "saab.txt").string(), "x");
         WriteFile((game / "s\u00e5b.txt").string(), "y");
       },
       {},
       1,
       {"s\u00e5b.txt", "\"saab.txt\"", "Danish"}},
      {"ligature",
       [](auto& game, auto&) {
         WriteFile((game / "file.txt").string(), "x");
         WriteFile((game / "\ufb01le.txt").string(), "y");
       },
       {},
       1,
       {"\ufb01le.txt", "\"file.txt\"", "Unicode collation"}},
      {"composed and decomposed accent",
       [](auto& game, auto&) {
         WriteFile((game / "caf\u00e9.txt").string(), "x");
         WriteFile((game / "cafe\u0301.txt").string(), "y");
       },
       {},
       1,
       {"caf\u00e9.txt", "\"cafe\u0301.txt\"", "Unicode collation"}},
      {"soft hyphen",
       [](auto& game, auto&) {
         WriteFile((game / "map.txt").string(), "x");
         WriteFile((game / "m\u00adap.txt").string(), "y");
       },
       {},
       1,
       {"m\u00adap.txt", "\"map.txt\""}},
      {"zero-width space",
       [](auto& game, auto&) {
         WriteFile((game / "map.txt").string(), "x");
         WriteFile((game / "ma\u200bp.txt").string(), "y");
       },
       {},
       1,
       {"ma\u200bp.txt", "\"map.txt\""}},
      {"full-width letters",
       [](auto& game, auto&) {
         WriteFile((game / "map.txt").string(), "x");
         WriteFile((game / "\uff4d\uff41\uff50.txt").string(), "y");
       },
       {},
       1,
       {"\uff4d\uff41\uff50.txt", "\"map.txt\""}},
      {"previous list the reader rejects",
       [](auto&, auto& site) {
         WriteFile((site / "files.xml").string(), "<files><timestamp/></files>");
       },
       {},
       1,
       {"files.xml", "rejected", "Invalid XML (contains <timestamp />)!"}},
      {"unknown option", [](auto&, auto&) {}, {"--bogus"}, 2, {"unknown option --bogus", "usage:"}},
      {"option without value", [](auto&, auto&) {}, {"-j", "0"}, 2, {"--jobs", "usage:"}},
      {"self that is not a file",
       [](auto&, auto&) {},
       {"--self", "/nonexistent"},
       2,
       {"/nonexistent"}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path game = dir.Path() / "game", site = dir.Path() / "site";
    WriteFile((game / "Data" / "ok.dat").string(), "fine");
    ASSERT_EQ(Publish(dir, {"-q", game.string(), site.string()}).exitCode, 0);
    c.arrange(game, site);
    const std::string before = Snapshot(site);

    std::vector<std::string> args = c.options;
    args.push_back(game.string());
    args.push_back(site.string());
    const ToolResult r = Publish(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << "missing \"" << part << "\" in " << r.err;
    }
    EXPECT_EQ(Snapshot(site), before);
    // Deep trees outlive std::filesystem::remove_all (their paths exceed PATH_MAX).
    ASSERT_EQ(std::system(("rm -rf '" + game.string() + "'").c_str()), 0);
  }
}

// A launcher Brandsmith branded for a game program at `gamePath` (list form).
std::string BrandedLauncher(const std::string& gamePath) {
  config::Settings settings;
  settings.ServerAddress = "http://127.0.0.1/";
  settings.GamePath = gamePath;
  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId),
             config::EncodeSettings(settings));
  const std::string program = "launcher program";
  return program + writer.Build(program.size());
}

TEST(Publisher, GameFileAtTheStampPathOfTheSelfLaunchersGameIsRefused) {
  TempDir dir;
  const fs::path game = dir.Path() / "game", site = dir.Path() / "site";
  const fs::path launcher = dir.Path() / "launcher";
  WriteFile(launcher, BrandedLauncher("bin\\play.sh"));
  WriteFile((game / "bin" / "play.sh").string(), "game");
  WriteFile((game / "data.dat").string(), "not the stamp: it lies beside the game program");
  ASSERT_EQ(
      Publish(dir, {"-q", "--self", launcher.string(), game.string(), site.string()}).exitCode, 0);
  WriteFile((game / "bin" / "Data.dat").string(), "a game file where the stamp is written");
  const std::string before = Snapshot(site);
  const ToolResult r = Publish(dir, {"-q", game.string(), site.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("refused \"bin/Data.dat\": it is the launcher's stamp file"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Snapshot(site), before);
}

TEST(Publisher, PreviousListWithEntriesALauncherTakesForOneIsReadAndReplaced) {
  TempDir dir;
  const fs::path game = dir.Path() / "game", site = dir.Path() / "site";
  WriteFile((game / "Data" / "ok.dat").string(), "fine");
  ASSERT_EQ(Publish(dir, {"-q", game.string(), site.string()}).exitCode, 0);
  // As an older publisher could leave it: a second entry a launcher takes for the first.
  const std::string list = testsupport::Slurp((site / "files.xml").string());
  const std::smatch entry = [&] {
    std::smatch m;
    EXPECT_TRUE(
        std::regex_search(list, m, std::regex("<normal [^>]*path=\"Data\\\\ok.dat\"[^>]*/>")));
    return m;
  }();
  std::string twin = entry.str();
  twin.replace(twin.find("ok.dat"), 6, "OK.DAT");
  WriteFile((site / "files.xml").string(), list.substr(0, static_cast<size_t>(entry.position())) +
                                               entry.str() + twin + entry.suffix().str());

  const ToolResult r = Publish(dir, {"-q", game.string(), site.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ByPath(ReadList(site)).count("Data/ok.dat"), 1u);
  EXPECT_EQ(testsupport::Slurp((site / "files.xml").string()).find("OK.DAT"), std::string::npos);
}

TEST(Publisher, MissingArgumentsGiveUsageAndExitCodeTwo) {
  TempDir dir;
  const ToolResult r = Publish(dir, {dir.Path().string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("usage: publish [options] GAME_DIR SITE_DIR"), std::string::npos);
  const ToolResult missingGame = Publish(dir, {(dir.Path() / "none").string(), dir / "site"});
  EXPECT_EQ(missingGame.exitCode, 2);
  EXPECT_FALSE(fs::exists(dir.Path() / "site"));
}

TEST(Publisher, LinksInsideTheTreeAreFollowed) {
  Game g;
  fs::create_symlink("../readme.txt", g.game / "Data" / "readme-link.txt");
  fs::create_directory_symlink("maps", g.game / "Data" / "maps-link");
  ASSERT_EQ(g.Run().exitCode, 0);
  const Listed listed = ReadList(g.site);
  const auto files = ByPath(listed);
  EXPECT_EQ(files.at("Data/readme-link.txt").Hash, files.at("readme.txt").Hash);
  EXPECT_EQ(files.count("Data/maps-link/R&D #1.map"), 1u);
  ExpectCopiesMatchList(g.game, g.site, listed);
}

TEST(Glob, MatchesRelativePaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"*.ini", "game.ini", true},
      {"*.ini", "config/game.ini", false},
      {"**/*.ini", "config/game.ini", true},
      {"**/*.ini", "game.ini", true},
      {"config/**", "config/a/b.dat", true},
      {"config/*", "config/a/b.dat", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"[a-c]*.dat", "b1.dat", true},
      {"[!a-c]*.dat", "b1.dat", false},
      {"saves/user.cfg", "saves/user.cfg", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(publisher::GlobMatch(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
  }
}

}  // namespace

namespace {

std::string SignatureOf(const fs::path& site) {
  return testsupport::Slurp((site / "files.xml.sig").string());
}

bool SiteVerifies(const fs::path& site, const std::string& publicPem) {
  platform::String problem;
  const bool ok = engine::VerifyListSignature(testsupport::Slurp((site / "files.xml").string()),
                                              SignatureOf(site),
                                              engine::ListPublicKeyFromPem(publicPem), &problem);
  EXPECT_TRUE(ok) << problem;
  return ok;
}

}  // namespace

TEST(Publisher, SignWritesTheListsSignatureAndOnlyUnsignedRemovesIt) {
  Game g;
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(g.dir / "list.key", keys.privatePem);
  ASSERT_EQ(g.Run({"--sign", g.dir / "list.key"}).exitCode, 0);
  EXPECT_EQ(SignatureOf(g.site).size(), engine::kListSignatureSize);
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));

  // A change signs the new list; nothing temporary stays behind.
  WriteFile((g.game / "readme.txt").string(), "Welcome back.\n");
  const std::string before = SignatureOf(g.site);
  ASSERT_EQ(g.Run({"--sign=" + g.dir / "list.key"}).exitCode, 0);
  EXPECT_NE(SignatureOf(g.site), before);
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));
  for (const auto& item : fs::directory_iterator(g.site)) {
    EXPECT_EQ(item.path().filename().string().find(".~publish"), std::string::npos) << item.path();
  }

  // Without --sign the site's key signs again: a signed site stays signed.
  WriteFile((g.game / "readme.txt").string(), "Welcome once more.\n");
  ASSERT_EQ(g.Run().exitCode, 0);
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));

  // Unsigned on purpose: no signature of an older list stays beside the new one.
  const ToolResult unsigned_ = g.Run({"--unsigned"});
  ASSERT_EQ(unsigned_.exitCode, 0) << unsigned_.err;
  EXPECT_NE(unsigned_.out.find("signature: removed"), std::string::npos) << unsigned_.out;
  EXPECT_FALSE(fs::exists(g.site / "files.xml.sig"));
  EXPECT_EQ(ReadList(g.site).files.size(), 7u);
}

TEST(Publisher, SigningKeyThatCannotSignIsRefusedBeforeTheSiteChanges) {
  Game g;
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(g.dir / "list.key", keys.privatePem);
  ASSERT_EQ(g.Run({"--sign", g.dir / "list.key"}).exitCode, 0);
  WriteFile((g.game / "readme.txt").string(), "changed");
  WriteFile(g.dir / "ec.key", signingtest::NewEcKeyPair().privatePem);
  WriteFile(g.dir / "public.pem", keys.publicPem);
  const struct {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* message;
  } cases[] = {
      {"ECDSA key", {"--sign", g.dir / "ec.key"}, 1, "not an unencrypted Ed25519 private key"},
      {"public key", {"--sign", g.dir / "public.pem"}, 1, "not an unencrypted Ed25519 private key"},
      {"missing file", {"--sign", g.dir / "absent.key"}, 1, "No such file"},
      {"given twice",
       {"--sign", g.dir / "list.key", "--sign", g.dir / "list.key"},
       2,
       "--sign given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Snapshot(g.site);
    const ToolResult r = g.Run(c.options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(g.site), before);
  }
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));
}

TEST(Publisher, NamesWithAColonOrBytesThatAreNotUtf8AreRefused) {
  const struct {
    const char* name;
    std::string file;
    const char* message;
  } cases[] = {
      {"colon (a drive for the launcher)", "C:evil.dat", "\":\""},
      {"bytes that are not UTF-8", "bad\xff\xfe.dat", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path game = dir.Path() / "game", site = dir.Path() / "site";
    WriteFile((game / "ok.dat").string(), "fine");
    ASSERT_EQ(Publish(dir, {"-q", game.string(), site.string()}).exitCode, 0);
    WriteFile((game / c.file).string(), "x");
    const std::string before = Snapshot(site);
    const ToolResult r = Publish(dir, {"-q", game.string(), site.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(site), before);
  }
}

namespace {

// A site published with every option the publisher remembers: patterns, launcher, signature.
struct RememberingSite : Game {
  signingtest::KeyPair keys = signingtest::NewKeyPair();
  fs::path key = dir.Path() / "list.key";

  RememberingSite() {
    WriteFile(key, keys.privatePem);
    const ToolResult r = Run({"--sign", key.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  // Where the operator's options for this site are remembered.
  fs::path Remembered() const { return publisher::RememberedOptionsFile(fs::canonical(site)); }

  // A publish with only the given options (none of Game::Run's).
  ToolResult Bare(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "-q");
    options.push_back(game.string());
    options.push_back(site.string());
    return Publish(dir, options);
  }
};

}  // namespace

TEST(PublisherOptions, RepublishWithoutOptionsKeepsFlagsLauncherAndSignature) {
  RememberingSite s;
  WriteFile((s.game / "readme.txt").string(), "Changed text.\n");
  const ToolResult r = s.Bare();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("reusing the options the site was published with: --critical '**/*.ini' "
                       "--once 'saves/*' --self '" +
                       s.launcher.string() + "' --sign " + s.key.string()),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("flags: 1 critical, 1 once\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("launcher: \"Duskhollow Launcher\", unchanged"), std::string::npos);
  EXPECT_NE(r.out.find("signature: signed again"), std::string::npos);
  const auto files = ByPath(ReadList(s.site));
  EXPECT_TRUE(files.at("config/game.ini").Critical);
  EXPECT_TRUE(files.at("saves/user.cfg").Once);
  EXPECT_EQ(Utf8(ReadList(s.site).self.Path), "Duskhollow Launcher");
  EXPECT_TRUE(SiteVerifies(s.site, s.keys.publicPem));
}

TEST(PublisherOptions, DroppingTheLauncherAFlagOrTheSignatureIsRefusedWithoutItsOption) {
  const struct {
    const char* name;
    std::function<void(RememberingSite&)> arrange;
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> messageParts;
  } cases[] = {
      {"launcher of a site without remembered options",
       [](RememberingSite& s) { fs::remove(s.Remembered()); },
       {"-c", "**/*.ini", "-o", "saves/*", "--sign", "KEY"},
       1,
       {"\"Duskhollow Launcher\" (its self entry)", "--no-self"}},
      {"signature of a site without remembered options",
       [](RememberingSite& s) { fs::remove(s.Remembered()); },
       {"-c", "**/*.ini", "-o", "saves/*", "-s", "LAUNCHER"},
       1,
       {"the site is signed", "--unsigned"}},
      {"flags of a site without remembered options",
       [](RememberingSite& s) { fs::remove(s.Remembered()); },
       {"-s", "LAUNCHER", "--sign", "KEY"},
       1,
       {"no longer critical: config/game.ini", "no longer once", "saves/user.cfg", "--drop-flags"}},
      {"given patterns replace the remembered ones",
       [](RememberingSite&) {},
       {"-c", "readme.txt"},
       1,
       {"no longer critical: config/game.ini", "--critical readme.txt --once 'saves/*'"}},
      {"remembered launcher that is gone",
       [](RememberingSite& s) { fs::remove(s.launcher); },
       {},
       2,
       {"the remembered --self", "--no-self"}},
      {"remembered key that is gone",
       [](RememberingSite& s) { fs::remove(s.key); },
       {},
       1,
       {"the remembered --sign", "--unsigned"}},
      {"damaged remembered options",
       [](RememberingSite& s) { WriteFile(s.Remembered(), "critical\\x\n"); },
       {},
       1,
       {"line 1 is damaged"}},
      {"damaged options of an earlier publisher in the site",
       [](RememberingSite& s) {
         fs::remove(s.Remembered());
         WriteFile(s.site / ".publish-options", "critical\\x\n");
       },
       {},
       1,
       {".publish-options line 1 is damaged"}},
      {"an option and its opposite",
       [](RememberingSite&) {},
       {"--sign", "KEY", "--unsigned"},
       2,
       {"--sign and --unsigned contradict each other"}},
      {"a launcher name with a folder",
       [](RememberingSite&) {},
       {"--self-name", "bin/launcher"},
       1,
       {"a file name, without folders"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RememberingSite s;
    WriteFile((s.game / "readme.txt").string(), "Changed text.\n");
    c.arrange(s);
    std::vector<std::string> options;
    for (const std::string& o : c.options) {
      options.push_back(o == "KEY" ? s.key.string() : o == "LAUNCHER" ? s.launcher.string() : o);
    }
    const std::string before = Snapshot(s.site);
    const ToolResult r = s.Bare(options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << "missing \"" << part << "\" in " << r.err;
    }
    EXPECT_EQ(Snapshot(s.site), before);
  }
}

// Whoever can write the site folder (the web server's side) used to choose what the next publish
// signed: a "self" line in SITE_DIR/.publish-options made it publish any file as the launcher.
TEST(PublisherOptions, OptionsWrittenIntoTheSiteFolderChooseNothingThatIsSigned) {
  RememberingSite s;
  EXPECT_FALSE(fs::exists(s.site / ".publish-options"));
  EXPECT_TRUE(fs::exists(s.Remembered()));
  const fs::path planted = s.dir.Path() / "uploads" / "planted";
  WriteFile(planted, "not the launcher");
  signingtest::KeyPair other = signingtest::NewKeyPair();
  WriteFile(s.dir.Path() / "uploads" / "other.key", other.privatePem);
  WriteFile(s.site / ".publish-options",
            "critical\t**/*.ini\nonce\tsaves/*\nself\t" + planted.string() + "\nsign\t" +
                (s.dir.Path() / "uploads" / "other.key").string() + "\n");

  const ToolResult r = s.Bare();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("launcher: \"Duskhollow Launcher\", unchanged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("signature: signed again"), std::string::npos) << r.out;
  EXPECT_EQ(HashText(ReadList(s.site).self.Hash),
            testsupport::Md5Hex(testsupport::Slurp(s.launcher.string())));
  EXPECT_TRUE(SiteVerifies(s.site, s.keys.publicPem));
  EXPECT_FALSE(fs::exists(s.site / ".publish-options"));
}

// A site published before options were remembered outside it: its patterns are taken, its paths
// only when they are given again, and the message says so.
TEST(PublisherOptions, SiteWithOptionsOfAnEarlierPublisherTakesItsPatternsAndAsksForItsPaths) {
  RememberingSite s;
  fs::remove(s.Remembered());
  WriteFile(s.site / ".publish-options",
            "# The options this site was published with; publish reuses them (publish --help).\n"
            "critical\t**/*.ini\nonce\tsaves/*\nself\t" +
                s.launcher.string() + "\nsign\t" + s.key.string() + "\n");
  WriteFile((s.game / "readme.txt").string(), "Changed text.\n");
  const std::string before = Snapshot(s.site);

  const ToolResult refused = s.Bare();
  EXPECT_EQ(refused.exitCode, 1);
  for (const std::string& part :
       {std::string(".publish-options, written by an earlier publish, names --self '") +
            s.launcher.string() + "' --sign " + s.key.string(),
        std::string("no longer taken from the site folder"), std::string("give them again once"),
        std::string("Give --self FILE, or --no-self")}) {
    EXPECT_NE(refused.err.find(part), std::string::npos)
        << "missing \"" << part << "\" in " << refused.err;
  }
  EXPECT_EQ(Snapshot(s.site), before);

  const ToolResult given = s.Bare({"--self", s.launcher.string(), "--sign", s.key.string()});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_NE(given.out.find("reusing the options the site was published with: --critical "
                           "'**/*.ini' --once 'saves/*'\n"),
            std::string::npos)
      << given.out;
  EXPECT_NE(given.out.find("flags: 1 critical, 1 once\n"), std::string::npos) << given.out;
  EXPECT_FALSE(fs::exists(s.site / ".publish-options"));

  // From now on the operator's own record holds them all.
  const ToolResult bare = s.Bare();
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_NE(bare.out.find("launcher: \"Duskhollow Launcher\", unchanged"), std::string::npos)
      << bare.out;
  EXPECT_TRUE(SiteVerifies(s.site, s.keys.publicPem));
}

TEST(PublisherOptions, ExplicitOptionsDropTheLauncherFlagsAndSignatureAndTheSummarySaysSo) {
  RememberingSite s;
  const ToolResult r =
      s.Bare({"--no-self", "--unsigned", "--no-once", "-c", "readme.txt", "--drop-flags"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("flags: 1 critical, 0 once; changed: 1 now critical (readme.txt); 1 no "
                       "longer critical (config/game.ini); 1 no longer once (saves/user.cfg)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("launcher: removed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("signature: removed"), std::string::npos) << r.out;
  const Listed listed = ReadList(s.site);
  EXPECT_TRUE(listed.self.Path.empty());
  EXPECT_FALSE(fs::exists(s.site / "files.xml.sig"));
  EXPECT_FALSE(fs::exists(s.site / "Duskhollow Launcher.bz2"));

  // What was dropped stays dropped: the next bare publish neither refuses nor brings it back.
  const ToolResult again = s.Bare();
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("reusing the options the site was published with: --critical "
                           "readme.txt\n"),
            std::string::npos)
      << again.out;
  EXPECT_TRUE(ByPath(ReadList(s.site)).at("readme.txt").Critical);
}

TEST(PublisherOptions, DryRunSaysWhatWouldChangeAndWritesNothing) {
  RememberingSite s;
  WriteFile((s.game / "readme.txt").string(), "Changed text.\n");
  fs::remove(s.game / "empty.dat");
  const std::string before = Snapshot(s.site);
  const ToolResult r = s.Bare({"--dry-run", "--no-once", "--drop-flags"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("dry run, nothing was written: would publish 6 files and the launcher to " +
                       s.site.string() + ": 1 new or changed, 1 to compress, 1 to remove"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 no longer once (saves/user.cfg)"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(s.site), before);

  // A site that does not exist yet is not created.
  const fs::path fresh = s.dir.Path() / "fresh-site";
  const ToolResult first = Publish(s.dir, {"-q", "-n", s.game.string(), fresh.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(PublisherOptions, LauncherKeepsItsNameUnlessSelfNameChangesItWithAWarning) {
  RememberingSite s;
  const fs::path signedBuild = s.dir.Path() / "out" / "signed-launcher";
  WriteFile(signedBuild, "launcher executable v2");

  const ToolResult kept = s.Bare({"--self", signedBuild.string()});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_NE(kept.err.find("is published as \"Duskhollow Launcher\""), std::string::npos)
      << kept.err;
  EXPECT_NE(kept.out.find("launcher: \"Duskhollow Launcher\", updated"), std::string::npos);
  EXPECT_EQ(Utf8(ReadList(s.site).self.Path), "Duskhollow Launcher");

  const ToolResult renamed = s.Bare({"--self-name", "duskhollow"});
  ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
  EXPECT_NE(renamed.err.find("warning: the launcher's name changes from \"Duskhollow Launcher\" "
                             "to \"duskhollow\""),
            std::string::npos)
      << renamed.err;
  EXPECT_NE(renamed.out.find("renamed from \"Duskhollow Launcher\""), std::string::npos);
  EXPECT_EQ(Utf8(ReadList(s.site).self.Path), "duskhollow");
  EXPECT_EQ(testsupport::DecodeStreams(testsupport::Slurp(s.site / "duskhollow.bz2")).at(0),
            "launcher executable v2");
  EXPECT_FALSE(fs::exists(s.site / "Duskhollow Launcher.bz2"));
}

// Under umask 077 the site used to be readable by its owner only: every request answered 403.
TEST(PublisherOptions, SiteIsReadableByTheWebServerUnderAStrictUmask) {
  Game g;
  fs::create_directory(g.dir.Path() / "private");
  g.site = g.dir.Path() / "private" / "new" / "site";  // two folders above it are new as well
  const mode_t previous = ::umask(077);
  const ToolResult r = g.Run();
  ::umask(previous);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StatOf(g.site.parent_path()).st_mode & 07777, 0755u);
  for (const auto& item : fs::recursive_directory_iterator(g.site)) {
    EXPECT_EQ(StatOf(item.path()).st_mode & 07777, item.is_directory() ? 0755u : 0644u)
        << item.path();
  }

  // A copy left unreadable by an earlier publisher is made readable when it is reused.
  ASSERT_EQ(::chmod((g.site / "readme.txt.bz2").c_str(), 0600), 0);
  ASSERT_EQ(g.Run().exitCode, 0);
  EXPECT_EQ(StatOf(g.site / "readme.txt.bz2").st_mode & 07777, 0644u);
}

TEST(PublisherOptions, ListNamesThePublisherVersionAndReadersIgnoreIt) {
  Game g;
  ASSERT_EQ(g.Run().exitCode, 0);
  const ToolResult version = Publish(g.dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const std::string line = version.out.substr(0, version.out.find('\n'));
  ASSERT_EQ(line.rfind("publish ", 0), 0u) << line;
  const std::string xml = testsupport::Slurp((g.site / "files.xml").string());
  EXPECT_NE(xml.find("<files newest=\""), std::string::npos);
  EXPECT_NE(xml.find(" publisher=\"" + line.substr(8) + "\">"), std::string::npos) << xml;
  EXPECT_EQ(ReadList(g.site).files.size(), 7u);
}

TEST(PublisherOptions, RememberedOptionsKeepEveryCharacterOfPatternsAndPaths) {
  Game g;
  const std::vector<std::string> patterns = {"config/game\\.ini", "odd\nname", "saves/user.cfg"};
  const ToolResult first = Publish(g.dir, {"-q", "-c", patterns[0], "-c", patterns[1], "-o",
                                           patterns[2], g.game.string(), g.site.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("--critical pattern \"odd\\x0Aname\" matches no file"),
            std::string::npos)
      << first.err;

  const ToolResult again = Publish(g.dir, {"-q", g.game.string(), g.site.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("reusing the options the site was published with: --critical "
                           "'config/game\\.ini' --critical 'odd\\x0Aname' --once "
                           "saves/user.cfg\n"),
            std::string::npos)
      << again.out;
  const auto files = ByPath(ReadList(g.site));
  EXPECT_TRUE(files.at("config/game.ini").Critical);
  EXPECT_TRUE(files.at("saves/user.cfg").Once);
  EXPECT_NE(again.err.find("--critical pattern \"odd\\x0Aname\" matches no file"),
            std::string::npos)
      << again.err;
}

namespace {

// The root element's attribute `name` of the site's list; empty when it has none.
std::string RootAttribute(const fs::path& site, const std::string& name) {
  const std::string list = testsupport::Slurp((site / "files.xml").string());
  const std::string root = list.substr(0, list.find('>', list.find("<files")));
  std::smatch match;
  if (!std::regex_search(root, match, std::regex(" " + name + "=\"([^\"]*)\""))) return {};
  return match[1];
}

uint64_t SerialOf(const fs::path& site) {
  const std::string text = RootAttribute(site, "serial");
  EXPECT_FALSE(text.empty());
  return text.empty() ? 0 : std::stoull(text);
}

// Seconds from now to the list's expiry.
int64_t ExpiresInSeconds(const fs::path& site) {
  const auto expires = engine::UtcTimeFromText(RootAttribute(site, "expires"));
  EXPECT_TRUE(expires);
  return expires ? *expires - engine::UtcNow() : 0;
}

uint64_t NowMilliseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

TEST(PublisherFreshness, SignedListCarriesASerialAboveThePreviousOneAndTheExpiryAskedFor) {
  Game g;
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(g.dir / "list.key", keys.privatePem);
  ASSERT_EQ(g.Run().exitCode, 0);
  EXPECT_EQ(RootAttribute(g.site, "serial"), "");  // unsigned: launchers could not trust it

  const uint64_t before = NowMilliseconds();
  ToolResult r = g.Run({"--sign", g.dir / "list.key"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t first = SerialOf(g.site);
  EXPECT_GE(first, before);
  EXPECT_LE(first, NowMilliseconds());
  EXPECT_EQ(RootAttribute(g.site, "expires"), "");
  EXPECT_NE(r.out.find("serial " + std::to_string(first) + ", no expiry"), std::string::npos)
      << r.out;

  // Nothing changed in the game, the serial still goes up; the expiry is remembered.
  r = g.Run({"--valid-for", "30d"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const uint64_t second = SerialOf(g.site);
  EXPECT_GT(second, first);
  EXPECT_NEAR(ExpiresInSeconds(g.site), 30 * 86400, 60);
  r = g.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("--valid-for 30d"), std::string::npos) << r.out;
  EXPECT_GT(SerialOf(g.site), second);
  EXPECT_NEAR(ExpiresInSeconds(g.site), 30 * 86400, 60);
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));

  // A serial ahead of the clock (a publisher whose clock ran fast) is still exceeded.
  std::string list = testsupport::Slurp((g.site / "files.xml").string());
  const std::string ahead = std::to_string(NowMilliseconds() * 10);
  list = std::regex_replace(list, std::regex("serial=\"[0-9]+\""), "serial=\"" + ahead + "\"");
  WriteFile((g.site / "files.xml").string(), list);
  r = g.Run({"--no-expiry"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SerialOf(g.site), std::stoull(ahead) + 1);
  EXPECT_EQ(RootAttribute(g.site, "expires"), "");
}

TEST(PublisherFreshness, ValidForThatIsNoDurationOrWithoutASignatureIsRefused) {
  Game g;
  ASSERT_EQ(g.Run().exitCode, 0);
  const std::string before = Snapshot(g.site);
  for (const char* bad : {"30", "d", "0d", "-1d", "1y", "3.5d", "99999w"}) {
    SCOPED_TRACE(bad);
    const ToolResult r = g.Run({"--valid-for", bad});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--valid-for needs a duration"), std::string::npos) << r.err;
  }
  const ToolResult r = g.Run({"--valid-for", "30d"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--valid-for goes with a signed list"), std::string::npos) << r.err;
  EXPECT_EQ(g.Run({"--valid-for", "1d", "--no-expiry"}).exitCode, 2);
  EXPECT_EQ(Snapshot(g.site), before);
}

TEST(PublisherFreshness, RefreshRaisesTheSerialRenewsTheExpiryAndKeepsEveryEntry) {
  Game g;
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(g.dir / "list.key", keys.privatePem);
  ASSERT_EQ(g.Run({"--sign", g.dir / "list.key", "--valid-for", "1d"}).exitCode, 0);
  const Listed before = ReadList(g.site);
  const uint64_t serial = SerialOf(g.site);
  const std::string newest = RootAttribute(g.site, "newest");
  const std::string copiesBefore = Snapshot(g.site / "Data");

  ToolResult r = Publish(g.dir, {"-q", "--refresh", "--valid-for", "7d", g.site.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("refreshed the list of 7 files and the launcher"), std::string::npos)
      << r.out;
  EXPECT_GT(SerialOf(g.site), serial);
  EXPECT_NEAR(ExpiresInSeconds(g.site), 7 * 86400, 60);
  EXPECT_EQ(RootAttribute(g.site, "newest"), newest);
  EXPECT_TRUE(SiteVerifies(g.site, keys.publicPem));
  EXPECT_EQ(Snapshot(g.site / "Data"), copiesBefore);
  const Listed after = ReadList(g.site);
  const auto was = ByPath(before), is = ByPath(after);
  ASSERT_EQ(is.size(), was.size());
  for (const auto& [path, f] : was) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(is.count(path));
    const engine::File& g2 = is.at(path);
    EXPECT_EQ(HashText(g2.Hash), HashText(f.Hash));
    EXPECT_EQ(g2.Size, f.Size);
    EXPECT_EQ(g2.PlainSize, f.PlainSize);
    EXPECT_EQ(g2.Timestamp, f.Timestamp);
    EXPECT_EQ(g2.Critical, f.Critical);
    EXPECT_EQ(g2.Once, f.Once);
  }
  EXPECT_EQ(Utf8(after.self.Path), Utf8(before.self.Path));
  EXPECT_EQ(HashText(after.self.Hash), HashText(before.self.Hash));
  EXPECT_EQ(after.self.Size, before.self.Size);

  // The expiry given to the refresh is remembered, for the timer's next refresh.
  const uint64_t refreshed = SerialOf(g.site);
  ASSERT_EQ(Publish(g.dir, {"-q", "--refresh", g.site.string()}).exitCode, 0);
  EXPECT_GT(SerialOf(g.site), refreshed);
  EXPECT_NEAR(ExpiresInSeconds(g.site), 7 * 86400, 60);
}

TEST(PublisherFreshness, RefreshOfAnUnsignedSiteOrWithOptionsThatChangeEntriesIsRefused) {
  Game g;
  ASSERT_EQ(g.Run().exitCode, 0);
  const std::string before = Snapshot(g.site);
  ToolResult r = Publish(g.dir, {"-q", "--refresh", g.site.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Give --sign KEY"), std::string::npos) << r.err;
  r = Publish(g.dir, {"-q", "--refresh", "--critical", "*.ini", g.site.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--refresh changes no entry"), std::string::npos) << r.err;
  EXPECT_EQ(Publish(g.dir, {"-q", "--refresh", g.game.string(), g.site.string()}).exitCode, 2);
  EXPECT_EQ(Publish(g.dir, {"-q", "--refresh", (g.dir / "nowhere")}).exitCode, 2);
  EXPECT_EQ(Snapshot(g.site), before);
}
