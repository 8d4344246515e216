// Patches in whole update runs: a local file out of date is rebuilt from a patch the site lists in
// "patches.xml" when one is offered from its digest; anything wrong with the patch falls back to
// the entry's copy in the same run, without a word. And the plain size a list gives bounds what
// any copy may decode to.
#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY  // the window limits
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "Printers.h"
#include "SigningKeys.h"
#include "SiteRun.h"
#ifndef _WIN32
#include "SmallDisk.h"
#endif
#include "engine/EntryWriter.h"
#include "engine/Fetcher.h"
#include "engine/ListSignature.h"
#include "engine/Patches.h"
#include "platform/MessageBox.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Windows refuses to shorten a file while a view of it is mapped, as the old file is while its
// patch is applied: there the patch goes on with the whole file.
constexpr bool kMappedFileCanBeCutShort = false;
#else
constexpr bool kMappedFileCanBeCutShort = true;
#endif

// As the publisher makes them: the old file as reference prefix, long-distance matching, a window
// over both files.
std::string MakePatch(const std::string& old, const std::string& now) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  int window = ZSTD_WINDOWLOG_MIN;
  while (window < 31 && (uint64_t{1} << window) < old.size() + now.size()) ++window;
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window);
  ZSTD_CCtx_refPrefix(context, old.data(), old.size());
  std::string patch(ZSTD_compressBound(now.size()), '\0');
  const size_t n = ZSTD_compress2(context, patch.data(), patch.size(), now.data(), now.size());
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(n));
  patch.resize(n);
  return patch;
}

// `old` with a few scattered edits and an insertion in the middle.
std::string Edited(std::string old, uint32_t seed) {
  for (size_t at = 1000; at + 100 < old.size(); at += old.size() / 7) {
    old.replace(at, 100, RandomBytes(100, seed++));
  }
  old.insert(old.size() / 2, RandomBytes(20'000, seed));
  return old;
}

std::string PatchElement(const std::string& path, const std::string& from, const std::string& to,
                         size_t size, size_t plainSize) {
  return "<patch path=\"" + path + "\" from=\"" + from + "\" to=\"" + to + "\" size=\"" +
         std::to_string(size) + "\" plainsize=\"" + std::to_string(plainSize) + "\"/>";
}

std::string PatchList(const std::string& patches) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<patches>\n" + patches + "\n</patches>\n";
}

engine::Digest DigestOf(const std::string& bytes) {
  engine::File f;
  engine::HashFromText(f, Md5Hex(bytes));
  return f.Hash;
}

// One entry, "data\big.pak", out of date in the game folder, and a patch from it to the listed
// version that the test may list, serve, damage or leave out.
class PatchTest : public SiteRun {
 protected:
  PatchTest() {
    old_ = RandomBytes(1'500'000, 1);
    new_ = Edited(old_, 100);
    patch_ = MakePatch(old_, new_);
    site_.Add({"data\\big.pak", new_});
    site_.Entries().back().plainSize = static_cast<int64_t>(new_.size());
    site_.Entries().back().copy = copy_ = Bzip2(new_);
    fs::create_directories(dir_ / "data");
    WriteFile(dir_ / "data/big.pak", old_);
    patchList_ = PatchList(Offer());
    served_[PatchPath()] = patch_;
  }

  std::string Offer() const {
    return PatchElement("data\\big.pak", Md5Hex(old_), Md5Hex(new_), patch_.size(), new_.size());
  }
  std::string PatchPath() const { return "/" + engine::PatchName(DigestOf(new_), DigestOf(old_)); }

  Reply Handle(const Request& r) override {
    if (r.path == "/patches.xml") {
      if (onPatchList_) onPatchList_();
      if (!patchList_) return Reply{404, "not found"};
      return Reply{200, *patchList_};
    }
    if (r.path == "/patches.xml.sig") {
      if (!patchSignature_) return Reply{404, "not found"};
      return Reply{200, *patchSignature_};
    }
    if (r.path == "/files.xml.sig")
      return Reply{200, engine::SignList(site_.ListXml(), key_.privatePem)};
    if (r.path.starts_with("/.patches/")) {
      if (onPatch_) onPatch_();
      const auto found = served_.find(r.path);
      if (found == served_.end()) return Reply{404, "not found"};
      return Reply{200, found->second};
    }
    return site_.Handle(r);
  }

  void Run(const std::string& key = "") {
    first_request_ = server_.Requests().size();
    rig_.stamp = stamp_;
    auto settings = SiteSettings();
    settings.ListPublicKey = key;
    if (!game_.empty()) settings.GameFolder = game_.string() + "/";
    rig_.Run(settings);
  }

  // The requests since the current run began.
  std::vector<std::string> Requests() const {
    std::vector<std::string> paths;
    const auto requests = server_.Requests();
    for (size_t i = first_request_; i < requests.size(); ++i)
      paths.push_back(requests[i].method + " " + requests[i].path);
    return paths;
  }

  // The run ended with every file current, without a message; true when the patch was what
  // brought the entry up to date (its bytes the only download for it).
  bool PatchedCleanly(const platform::MessageBoxRecorder& boxes) {
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
    EXPECT_TRUE(ReadFile(dir_ / "data/big.pak") == new_);
    EXPECT_FALSE(fs::exists(dir_ / engine::kPartsFolder));
    const std::vector<std::string> patched = {"GET /files.xml", "GET /patches.xml",
                                              "GET " + PatchPath()};
    return Requests() == patched;
  }

  std::string old_, new_, patch_, copy_;
  std::optional<std::string> patchList_, patchSignature_;
  std::map<std::string, std::string> served_;
  std::function<void()> onPatchList_, onPatch_;
  fs::path game_;  // the launcher's folder when not empty; else dir_
  size_t first_request_ = 0;
  double stamp_ = 0;  // 0: a full check; else a quick check against this stamp
  signingtest::KeyPair key_ = signingtest::NewKeyPair();
};

}  // namespace

TEST_F(PatchTest, PatchIsAppliedOrTheCopyIsFetchedInTheSameRun) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool patched;
  } cases[] = {
      {"patch offered from the local digest", [] {}, true},
      {"quick check", [this] { stamp_ = 0.5; }, true},
      {"site without patches.xml", [this] { patchList_.reset(); }, false},
      {"malformed patches.xml", [this] { patchList_ = "<patches><patch path=\"data\\big.pak\""; },
       false},
      {"patches.xml with an upper-case digest",
       [this] {
         std::string offer = Offer();
         for (size_t at = offer.find("from=\"") + 6; offer[at] != '"'; ++at)
           offer[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(offer[at])));
         patchList_ = PatchList(offer);
       },
       false},
      {"no patch for the local digest",
       [this] {
         patchList_ = PatchList(PatchElement("data\\big.pak", Md5Hex("another old"), Md5Hex(new_),
                                             patch_.size(), new_.size()));
       },
       false},
      {"patch to another version than listed",
       [this] {
         patchList_ = PatchList(PatchElement("data\\big.pak", Md5Hex(old_), Md5Hex("other"),
                                             patch_.size(), new_.size()));
       },
       false},
      {"patch no smaller than the copy",
       [this] {
         patchList_ = PatchList(
             PatchElement("data\\big.pak", Md5Hex(old_), Md5Hex(new_), copy_.size(), new_.size()));
       },
       false},
      {"patch missing on the site", [this] { served_.clear(); }, false},
      {"damaged patch", [this] { served_[PatchPath()][patch_.size() / 2] ^= 0x55; }, false},
      {"patch cut short", [this] { served_[PatchPath()].resize(patch_.size() / 2); }, false},
      {"patch longer than listed", [this] { served_[PatchPath()] += "trailing"; }, false},
      {"patch rebuilding other bytes than listed",
       [this] { served_[PatchPath()] = MakePatch(old_, Edited(old_, 999)); }, false},
      {"plain size of the list and of the patch differ",
       [this] {
         patchList_ = PatchList(PatchElement("data\\big.pak", Md5Hex(old_), Md5Hex(new_),
                                             patch_.size(), new_.size() - 1));
       },
       false},
      {"patch rebuilding more than its plain size",
       [this] {
         site_.Entries()[0].plainSize.reset();
         patchList_ = PatchList(PatchElement("data\\big.pak", Md5Hex(old_), Md5Hex(new_),
                                             patch_.size(), new_.size() - 1));
       },
       false},
      {"local file changed between check and patch",
       [this] { onPatchList_ = [this] { WriteFile(dir_ / "data/big.pak", Edited(old_, 500)); }; },
       false},
      {"local file cut short while its patch is read",
       [this] {
         onPatch_ = [this] {
           std::error_code refused;
           fs::resize_file(dir_ / "data/big.pak", old_.size() / 3, refused);
           EXPECT_EQ(!refused, kMappedFileCanBeCutShort) << refused.message();
         };
       },
       !kMappedFileCanBeCutShort},
      {"local file written in place while its patch is read",
       [this] {
         onPatch_ = [this] {
           std::fstream file(dir_ / "data/big.pak",
                             std::ios::in | std::ios::out | std::ios::binary);
           file.seekp(static_cast<std::streamoff>(old_.size() / 2));
           file << "written meanwhile";
         };
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "data/big.pak", old_);
    patchList_ = PatchList(Offer());
    served_ = {{PatchPath(), patch_}};
    onPatchList_ = nullptr;
    onPatch_ = nullptr;
    stamp_ = 0;
    site_.Entries()[0].plainSize = static_cast<int64_t>(new_.size());
    c.arrange();
    platform::MessageBoxRecorder boxes;
    Run();
    const bool patched = PatchedCleanly(boxes);
    EXPECT_EQ(patched, c.patched);
    if (!c.patched) {
      // The copy came in a batch, after whatever the patch tried.
      const auto requests = Requests();
      EXPECT_EQ(requests.back(), "POST /download.php");
    }
  }
}

// A large entry whose patch fails is fetched by a GET of its own, a small one whose patch works is
// rebuilt: each takes the way its own outcome needs, in one run.
TEST_F(PatchTest, EntriesWhosePatchFailsJoinTheCopiesInTheirPlace) {
  const std::string big_old = RandomBytes(10'000'000, 2), big_new = Edited(big_old, 300);
  const std::string big_copy = Bzip2(big_new);
  ASSERT_GT(big_copy.size(), static_cast<size_t>(engine::SingleFileLimit));
  site_.Add({"data\\huge.pak", big_new});
  site_.Entries().back().copy = big_copy;
  site_.Add({"fresh.txt", "a file never installed"});
  WriteFile(dir_ / "data/huge.pak", big_old);
  const std::string big_patch = MakePatch(big_old, big_new);
  patchList_ = PatchList(Offer() + PatchElement("data\\huge.pak", Md5Hex(big_old), Md5Hex(big_new),
                                                big_patch.size(), big_new.size()));
  platform::MessageBoxRecorder boxes;
  Run();
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
  EXPECT_TRUE(ReadFile(dir_ / "data/big.pak") == new_);
  EXPECT_TRUE(ReadFile(dir_ / "data/huge.pak") == big_new);
  EXPECT_EQ(ReadFile(dir_ / "fresh.txt"), "a file never installed");
  // The patches one after the other; then the copies, in flight together, in whichever order
  // they arrive.
  auto requests = Requests();
  ASSERT_GE(requests.size(), 4u);
  std::sort(requests.begin() + 4, requests.end());
  const std::vector<std::string> expected = {
      "GET /files.xml",
      "GET /patches.xml",
      "GET /" + engine::PatchName(DigestOf(big_new), DigestOf(big_old)),
      "GET " + PatchPath(),
      "GET /data/huge.pak.bz2",
      "POST /download.php",
  };
  EXPECT_EQ(requests, expected);
  // The total bar counted the patch's bytes, then the copies of the rest, and ended full.
  int64_t position = -1, max = -1;
  for (const auto& update : rig_.observer.updates) {
    if (update.totalPosition) position = *update.totalPosition;
    if (update.totalMax) max = *update.totalMax;
    if (update.status == engine::RunStatus::DownloadComplete) break;
  }
  const auto all = static_cast<int64_t>(patch_.size() + big_copy.size() +
                                        Bzip2("a file never installed").size());
  EXPECT_EQ(max, all);
  EXPECT_EQ(position, all);
}

#ifndef _WIN32
// On a disk without room for the rebuilt file, writing it through its mapping ended the launcher
// (SIGBUS) at every start. Now the patch leaves the entry to its copy, whose fetch fails with the
// disk-full box like any write, and once there is room the next run patches.
TEST_F(PatchTest, DiskWithoutRoomForTheRebuiltFileLeavesItToTheCopyAndItsDiskFullBox) {
  // Room, once the ballast is gone, for the old file, the rebuilt one and the old one's copy that
  // the patch reads.
  SmallDisk disk(dir_ / "disk", "size=8m");
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.Error();
  game_ = dir_ / "disk";
  testsupport::WorkingFolder inside(game_);
  fs::create_directories(game_ / "data");
  WriteFile(game_ / "data/big.pak", old_);
  const std::string ballast = (game_ / "ballast").string();
  SmallDisk::FillBut(ballast, new_.size() / 2);
  {
    platform::MessageBoxRecorder boxes;
    Run();
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].caption, std::to_string(ENOSPC));
    EXPECT_EQ(records[1].caption, std::string("Unable to download..."));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_TRUE(ReadFile(game_ / "data/big.pak") == old_);
    EXPECT_FALSE(fs::exists(game_ / engine::kPartsFolder));
    EXPECT_EQ(Requests().back(), "POST /download.php");
  }
  fs::remove(ballast);
  platform::MessageBoxRecorder boxes;
  Run();
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_TRUE(ReadFile(game_ / "data/big.pak") == new_);
  const std::vector<std::string> patched = {"GET /files.xml", "GET /patches.xml",
                                            "GET " + PatchPath()};
  EXPECT_EQ(Requests(), patched);
}
#endif

// A launcher that carries a list key takes patches only from a "patches.xml" signed with it;
// otherwise it fetches the copy and the run succeeds.
TEST_F(PatchTest, SignedSiteUsesOnlyASignedPatchList) {
  const std::string public_hex = engine::ListPublicKeyFromPem(key_.publicPem);
  const signingtest::KeyPair other = signingtest::NewKeyPair();
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const std::string& list)> signature;
    bool patched;
  } cases[] = {
      {"signed with the key",
       [this](const std::string& list) { return engine::SignList(list, key_.privatePem); }, true},
      {"not signed", [](const std::string&) { return std::nullopt; }, false},
      {"signed with another key",
       [&other](const std::string& list) { return engine::SignList(list, other.privatePem); },
       false},
      {"tampered after signing",
       [this](const std::string& list) {
         const std::string signature = engine::SignList(list, key_.privatePem);
         patchList_ = list + "<!-- -->";
         return signature;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "data/big.pak", old_);
    patchList_ = PatchList(Offer());
    patchSignature_ = c.signature(*patchList_);
    platform::MessageBoxRecorder boxes;
    Run(public_hex);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
    EXPECT_TRUE(ReadFile(dir_ / "data/big.pak") == new_);
    const auto requests = Requests();
    EXPECT_EQ(std::ranges::count(requests, "GET " + PatchPath()), c.patched ? 1 : 0);
  }
}

// A copy of a few kilobytes that decodes to many megabytes, listed with its true plain size, fails
// its entry as a digest mismatch does, whichever way it is fetched, and the entries after it are
// still fetched.
TEST_F(PatchTest, BzipBombStopsAtThePlainSizeAndFailsItsEntryLikeAMismatch) {
  const std::string bomb = Bzip2(std::string(64 << 20, '\0'));
  struct Case {
    const char* name;
    std::optional<int64_t> listedSize;
  } cases[] = {
      {"in a batch", std::nullopt},
      {"by a GET of its own", engine::SingleFileLimit + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RemoveTree(dir_ / "data");
    fs::remove(dir_ / "after.txt");
    site_.Entries().clear();
    site_.Add({"bomb.dat", "tiny"});
    site_.Entries().back().copy = bomb;
    site_.Entries().back().plainSize = 4;
    site_.Entries().back().listedSize = c.listedSize;
    site_.Add({"after.txt", "after the bomb"});
    platform::MessageBoxRecorder boxes;
    Run();
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, std::string("Hashes mismatch!"));
    EXPECT_EQ(boxes.Records()[0].caption, std::string("bomb.dat"));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_FALSE(fs::exists(dir_ / "bomb.dat"));
    EXPECT_EQ(ReadFile(dir_ / "after.txt"), "after the bomb");
    EXPECT_FALSE(fs::exists(dir_ / engine::kPartsFolder));
  }
}
