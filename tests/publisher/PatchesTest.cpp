// Delta patches from the publisher: a site published again after a change offers patches that
// turn each recorded old version into the new file, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <map>
#include <pugixml.hpp>
#include <set>

#include "Processes.h"
#include "SigningKeys.h"
#include "Site.h"
#include "SiteOptions.h"
#include "TempDir.h"
#include "engine/ListSignature.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::ToolResult;
using testsupport::WriteFile;

struct Patch {
  std::string from, to;
  int64_t size = 0, plainSize = 0;
};

// patches.xml by path ("\" separators as written).
std::multimap<std::string, Patch> ReadPatches(const fs::path& site) {
  std::multimap<std::string, Patch> patches;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file((site / "patches.xml").c_str()));
  EXPECT_STREQ(doc.document_element().name(), "patches");
  for (const pugi::xml_node p : doc.document_element().children("patch")) {
    patches.emplace(p.attribute("path").value(),
                    Patch{p.attribute("from").value(), p.attribute("to").value(),
                          p.attribute("size").as_llong(-1), p.attribute("plainsize").as_llong(-1)});
  }
  return patches;
}

// files.xml's entries by path: hash and plain size.
std::map<std::string, std::pair<std::string, int64_t>> ReadEntries(const fs::path& site) {
  std::map<std::string, std::pair<std::string, int64_t>> entries;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file((site / "files.xml").c_str()));
  for (const pugi::xml_node e : doc.document_element().children("normal")) {
    entries[e.attribute("path").value()] = {e.attribute("hash").value(),
                                            e.attribute("plainsize").as_llong(-1)};
  }
  return entries;
}

// Applies a patch the way a launcher does: the old file as reference, the window the patch needs.
std::string Apply(const std::string& patch, const std::string& old) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 31);
  ZSTD_DCtx_refPrefix(dctx, old.data(), old.size());
  const unsigned long long size = ZSTD_getFrameContentSize(patch.data(), patch.size());
  std::string out(size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN ? 0 : size,
                  '\0');
  const size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), patch.data(), patch.size());
  ZSTD_freeDCtx(dctx);
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

// A version of the archive: the same base with scattered edits and one insertion.
std::string Archive(int version) {
  std::string bytes = testsupport::RandomBytes(400000, 7);
  for (int v = 1; v < version; ++v) {
    for (size_t at = 1000u * v; at < bytes.size(); at += 37000) bytes[at] ^= 0x5a;
    bytes.insert(bytes.size() / (v + 1), testsupport::RandomBytes(2000, 100 + v));
  }
  return bytes;
}

struct PatchedSite {
  TempDir dir;
  fs::path game = dir.Path() / "game";
  fs::path site = dir.Path() / "site";
  fs::path history = dir.Path() / "history";
  fs::path archive = game / "data" / "big.pak";
  // Versions by digest, to apply patches against.
  std::map<std::string, std::string> versions;

  PatchedSite() {
    WriteFile((game / "readme.txt").string(), "Welcome.\n");
    // A game folder named like the patch folder: its copies are the game's, never patches.
    WriteFile((game / ".patches" / "notes.txt").string(), "not a patch\n");
    WriteFile((game / "noise.bin").string(), testsupport::RandomBytes(50000, 1));
  }

  void SetArchive(int version) {
    const std::string bytes = Archive(version);
    WriteFile(archive.string(), bytes);
    versions[testsupport::Md5Hex(bytes)] = bytes;
  }

  ToolResult Run(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {PUBLISH_EXE, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(game.string());
    args.push_back(site.string());
    return RunTool(args, dir.Path().string());
  }

  // Every listed patch: its file has the listed size and turns its `from` into its `to`.
  void ExpectPatchesApply() {
    const auto entries = ReadEntries(site);
    for (const auto& [path, p] : ReadPatches(site)) {
      const fs::path file = site / ".patches" / (p.to + "-" + p.from + ".zst");
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), p.size);
      EXPECT_EQ(entries.at(path).first, p.to) << path;
      EXPECT_EQ(entries.at(path).second, p.plainSize) << path;
      ASSERT_TRUE(versions.count(p.from)) << path;
      const std::string result = Apply(Slurp(file.string()), versions.at(p.from));
      EXPECT_EQ(testsupport::Md5Hex(result), p.to) << path;
      EXPECT_EQ(result.size(), static_cast<size_t>(p.plainSize)) << path;
    }
  }

  std::set<std::string> PatchesOf(const std::string& path) {
    std::set<std::string> froms;
    for (const auto& [p, patch] : ReadPatches(site)) {
      if (p == path) froms.insert(patch.from);
    }
    return froms;
  }
};

std::string Md5Of(const std::string& bytes) {
  return testsupport::Md5Hex(bytes);
}

TEST(PublisherPatches, ChangedFilesGetPatchesFromTheirLastVersionsAndOlderOnesAreDropped) {
  PatchedSite s;
  s.SetArchive(1);
  ToolResult r = s.Run({"--patches", "2", "--history", s.history.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first publish has no earlier version: it lists no patch and records the current ones.
  EXPECT_TRUE(ReadPatches(s.site).empty());
  EXPECT_TRUE(fs::exists(s.history / "objects" / Md5Of(Archive(1))));
  for (const auto& [path, entry] : ReadEntries(s.site)) {
    std::string rel = path;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    EXPECT_EQ(entry.second, static_cast<int64_t>(fs::file_size(s.game / rel))) << path;
  }

  // Version 2, published without the options (the site remembers them): one patch from 1, far
  // smaller than the copy. The noise file's new content shares nothing with the old, so its patch
  // would cost as much as its copy and is not published.
  s.SetArchive(2);
  WriteFile((s.game / "noise.bin").string(), testsupport::RandomBytes(50000, 2));
  r = s.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("patches: 1 made, 0 reused, 1 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(s.PatchesOf("data\\big.pak"), std::set<std::string>{Md5Of(Archive(1))});
  EXPECT_TRUE(s.PatchesOf("noise.bin").empty());
  const fs::path first =
      s.site / ".patches" / (Md5Of(Archive(2)) + "-" + Md5Of(Archive(1)) + ".zst");
  EXPECT_LT(fs::file_size(first) * 10, fs::file_size(s.site / "data" / "big.pak.bz2"));
  s.ExpectPatchesApply();

  // Nothing changed: the patch stays as it is, not made again.
  struct stat before {
  }, after{};
  ::stat(first.c_str(), &before);
  r = s.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("patches: 0 made, 1 reused"), std::string::npos) << r.out;
  ::stat(first.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Version 3: patches from 2 and 1; the patch to 2 leaves the site.
  s.SetArchive(3);
  r = s.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.PatchesOf("data\\big.pak"),
            (std::set<std::string>{Md5Of(Archive(1)), Md5Of(Archive(2))}));
  EXPECT_FALSE(fs::exists(first));
  s.ExpectPatchesApply();

  // Version 4: only the last two versions lead to it, and version 1 leaves the history; what the
  // operator put into the objects folder stays.
  WriteFile(s.history / "objects" / "README", "mine");
  WriteFile(s.history / "objects" / "backup" / Md5Of(Archive(1)), "mine too");
  s.SetArchive(4);
  r = s.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.PatchesOf("data\\big.pak"),
            (std::set<std::string>{Md5Of(Archive(2)), Md5Of(Archive(3))}));
  EXPECT_FALSE(fs::exists(s.history / "objects" / Md5Of(Archive(1))));
  EXPECT_TRUE(fs::exists(s.history / "objects" / Md5Of(Archive(2))));
  EXPECT_EQ(Slurp((s.history / "objects" / "README").string()), "mine");
  EXPECT_EQ(Slurp((s.history / "objects" / "backup" / Md5Of(Archive(1))).string()), "mine too");
  s.ExpectPatchesApply();
  std::set<std::string> onSite;
  for (const auto& item : fs::directory_iterator(s.site / ".patches")) {
    onSite.insert(item.path().filename().string());
  }
  EXPECT_EQ(onSite, (std::set<std::string>{"notes.txt.bz2",
                                           Md5Of(Archive(4)) + "-" + Md5Of(Archive(3)) + ".zst",
                                           Md5Of(Archive(4)) + "-" + Md5Of(Archive(2)) + ".zst"}));
}

TEST(PublisherPatches, SignedSiteSignsThePatchListAndPatchesZeroRemovesEveryPatch) {
  PatchedSite s;
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(s.dir / "list.key", keys.privatePem);
  s.SetArchive(1);
  ASSERT_EQ(s.Run({"--sign", s.dir / "list.key", "--patches", "1", "--history", s.history.string()})
                .exitCode,
            0);
  s.SetArchive(2);
  ToolResult r = s.Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(ReadPatches(s.site).size(), 1u);
  platform::String problem;
  EXPECT_TRUE(engine::VerifyListSignature(Slurp((s.site / "patches.xml").string()),
                                          Slurp((s.site / "patches.xml.sig").string()),
                                          engine::ListPublicKeyFromPem(keys.publicPem), &problem))
      << problem;

  // Unsigned from now on: no signature of an older patch list stays.
  r = s.Run({"--unsigned"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(s.site / "patches.xml.sig"));
  EXPECT_EQ(ReadPatches(s.site).size(), 1u);

  // Off: the list, its patches and the remembered options go; the game's own copies stay.
  r = s.Run({"--patches", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(s.site / "patches.xml"));
  EXPECT_TRUE(fs::exists(s.site / ".patches" / "notes.txt.bz2"));
  EXPECT_EQ(std::distance(fs::directory_iterator(s.site / ".patches"), fs::directory_iterator()),
            1);
  const std::string options =
      Slurp(publisher::RememberedOptionsFile(fs::canonical(s.site)).string());
  EXPECT_EQ(options.find("patches"), std::string::npos) << options;
  EXPECT_EQ(options.find("history"), std::string::npos) << options;
  // A later change makes no patches.
  s.SetArchive(3);
  ASSERT_EQ(s.Run().exitCode, 0);
  EXPECT_FALSE(fs::exists(s.site / "patches.xml"));
}

TEST(PublisherPatches, BadPatchOptionsAreUsageErrorsAndChangeNothing) {
  PatchedSite s;
  s.SetArchive(1);
  ASSERT_EQ(s.Run().exitCode, 0);
  // A change waits to be published, so that a refusal has copies to take back.
  s.SetArchive(2);
  const std::string before = Slurp((s.site / "files.xml").string());
  const std::string copyBefore = Slurp((s.site / "data" / "big.pak.bz2").string());
  WriteFile(s.dir / "a file", "");
  WriteFile(s.dir.Path() / "documents" / "letter.txt", "keep me");
  const std::string site = s.site.string(), game = s.game.string(), history = s.history.string();
  const struct {
    std::vector<std::string> options;
    const char* says;
    int exitCode = 2;
  } cases[] = {
      {{"--patches", "17", "--history", history}, "from 0 to 16, not 17"},
      {{"--patches", "-1", "--history", history}, "not -1"},
      {{"--patches", "two", "--history", history}, "not two"},
      {{"--patches", "1"}, "--patches needs --history"},
      {{"--history", history}, "--history goes with --patches"},
      {{"--patches", "1", "--history", site}, "inside one another"},
      {{"--patches", "1", "--history", site + "/old"}, "inside one another"},
      {{"--patches", "1", "--history", s.dir.Path().string()}, "inside one another"},
      {{"--patches", "1", "--history", game + "/history"}, "inside GAME_DIR"},
      {{"--patches", "1", "--patches", "2", "--history", history}, "given twice"},
      {{"--patches", "1", "--history", s.dir / "a file"}, "cannot create the history folder", 1},
      {{"--patches", "1", "--history", s.dir / "documents"}, "is not a history of publish"},
  };
  for (const auto& c : cases) {
    const ToolResult r = s.Run(c.options);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp((s.site / "files.xml").string()), before);
  EXPECT_FALSE(fs::exists(s.site / "patches.xml"));
  EXPECT_EQ(Slurp((s.site / "data" / "big.pak.bz2").string()), copyBefore);
  for (const auto& item : fs::recursive_directory_iterator(s.site)) {
    EXPECT_EQ(item.path().filename().string().find(".~publish"), std::string::npos) << item.path();
  }
  EXPECT_FALSE(fs::exists(s.history));
  EXPECT_FALSE(fs::exists(s.site / "old"));
  EXPECT_FALSE(fs::exists(s.game / "history"));
  EXPECT_EQ(Slurp((s.dir.Path() / "documents" / "letter.txt").string()), "keep me");
  EXPECT_FALSE(fs::exists(s.dir.Path() / "documents" / "objects"));
}

}  // namespace
