// Whole update runs that fetch: single GETs for large entries, batches through "download.php",
// the retry of a missing copy, and every final status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Printers.h"
#include "SiteRun.h"
#include "SystemFacts.h"
#include "engine/DownloaderThread.h"
#include "engine/Fetcher.h"
#include "engine/PartFile.h"
#include "engine/Stamp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

using namespace testsupport;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

class FetchTest : public SiteRun {
 protected:
  // One update run against the site; true when it ended normally (not through a failed fetch).
  bool Run(bool fullCheck = false, int connections = engine::kMaxConnections) {
    auto settings = SiteSettings();
    settings.GamePath = std::string("bin\\game");
    settings.FullCheck = fullCheck;
    settings.Connections = connections;
    rig_.closedApplication = false;
    rig_.Run(settings);
    return !rig_.closedApplication;
  }
  // `entries` small entries in `folder`, listed but not published: every batch ends at its first
  // name, so nothing is written. The first batch stays within what download.php takes, and is
  // full up to it.
  void ExpectFirstBatchFillsTheServerCap(size_t entries, const std::string& folder) {
    for (size_t i = 0; i < entries; ++i) {
      char file[16];
      std::snprintf(file, sizeof file, "f%06zu", i);
      site_.Add({folder + file, "", false, false, 1.0, 1, std::string(32, '0'), false});
    }
    MessageBoxRecorder boxes;
    // One request at a time: the run fails at the first batch's reply, which must have been sent.
    EXPECT_FALSE(Run(false, 1));
    const auto batches = site_.Batches();
    ASSERT_FALSE(batches.empty());
    // The first one cut is the longest.
    const auto list_bytes_of = [](const std::vector<std::string>& batch) {
      size_t bytes = batch.size() - 1;  // the "*" between names
      for (const auto& name : batch) bytes += name.size();
      return bytes;
    };
    const auto& first = *std::ranges::max_element(
        batches, {}, [&](const std::vector<std::string>& b) { return list_bytes_of(b); });
    const engine::BatchCap cap = engine::ServerBatchCap;
    const size_t list_bytes = list_bytes_of(first);
    EXPECT_LE(first.size(), cap.names);
    EXPECT_LE(list_bytes, cap.listBytes);
    EXPECT_TRUE(first.size() == cap.names || list_bytes + 1 + first.back().size() > cap.listBytes)
        << first.size() << " names, " << list_bytes << " bytes";
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }
};

}  // namespace

TEST_F(FetchTest, LargeEntriesOneGetEachAndTheRestInBatchesBySize) {
  site_.Add({"Data\\Big One.pak", "big one", false, false, 1, 9'437'185});
  site_.Add({"Data\\Sub\\ünï.pak", "big two", false, false, 2, 20'000'000});
  site_.Add({"edge.dat", "exactly the limit", false, false, 3, 9'437'184});
  for (int i = 0; i < 6; ++i) {
    site_.Add(
        {"small\\s" + std::to_string(i), "small " + std::to_string(i), false, false, 4, 8'000'000});
  }
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Run());
  EXPECT_TRUE(boxes.Records().empty());
  for (const auto& e : site_.Entries()) {
    std::string path = e.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(ReadFile(dir_ / path), e.content) << path;
  }
  // The list first; then the requests, in flight together, in whatever order they arrive.
  auto paths = Paths();
  ASSERT_EQ(paths.size(), 1u + 2u + 3u);
  std::sort(paths.begin() + 1, paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{paths[0], "GET /Data/Big%20One.pak.bz2",
                                      "GET /Data/Sub/%C3%BCn%C3%AF.pak.bz2", "POST /download.php",
                                      "POST /download.php", "POST /download.php"}));
  // 9,437,184 + 8,000,000 + 8,000,000 passes the limit with the third entry of a batch.
  auto batches = site_.Batches();
  std::sort(batches.begin(), batches.end());
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {"edge.dat.bz2", "small\\s0.bz2", "small\\s1.bz2"},
                         {"small\\s2.bz2", "small\\s3.bz2", "small\\s4.bz2"},
                         {"small\\s5.bz2"}}));
  EXPECT_EQ(rig_.Shown().statusText, std::string("Download complete, You may start the game"));
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
  EXPECT_TRUE(rig_.Shown().buttonsEnabled);
  // The stamp is the newest timestamp fetched, in the game program's folder.
  EXPECT_EQ(rig_.stamp, 4);
  double stored = 0;
  engine::ReadStamp(std::string(dir_ / "bin/data.dat"), stored);
  EXPECT_EQ(stored, 4);
}

TEST_F(FetchTest, BatchNeverNamesMoreFilesThanTheServerTakes) {
  ExpectFirstBatchFillsTheServerCap(engine::ServerBatchCap.names + 1, "");
}

TEST_F(FetchTest, BatchNeverSendsALongerNameListThanTheServerTakes) {
  // 15 folders of 254 letters: about 3,840 bytes a name.
  std::string folders;
  for (int i = 0; i < 15; ++i) folders += std::string(254, static_cast<char>('a' + i)) + "\\";
  ExpectFirstBatchFillsTheServerCap(engine::ServerBatchCap.listBytes / folders.size() + 1, folders);
}

TEST_F(FetchTest, UpToDateFilesFetchNothing) {
  site_.Add({"a.txt", "alpha", false, false, 7});
  ASSERT_TRUE(Run());
  const size_t requests = server_.Requests().size();
  ASSERT_TRUE(Run());
  EXPECT_EQ(server_.Requests().size(), requests + 1);  // the list only
  EXPECT_EQ(rig_.Shown().statusText,
            std::string("All files are up to date, You may start the game"));
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::UpToDate);
}

TEST_F(FetchTest, MissingCopyIsRetriedOnceThenReported) {
  site_.Add({"a.txt", "alpha"});
  site_.Add({"Data\\b.dat", "beta", false, false, 1, std::nullopt, std::nullopt, false});
  site_.Add({"c.txt", "gamma"});
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Run());
  const auto batches = site_.Batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].front(), "Data\\b.dat.bz2");
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0],
            (MessageRecord{std::string("Data\\b.dat\nPath is case-sensitive - try to correct it."),
                           std::string("Unable to download..."), MessageIcon::Error}));
  EXPECT_EQ(rig_.Shown().statusText, std::string("Could not update files"));
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  // Nothing that was not verified takes a file's place, not even an empty file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Data/b.dat"));
  EXPECT_EQ(rig_.stamp, 0);
}

TEST_F(FetchTest, MismatchFailsTheFetchAfterWritingTheOthers) {
  site_.Add({"a.txt", "alpha", false, false, 1, std::nullopt, std::string(32, 'a')});
  site_.Add({"b.txt", "beta", false, false, 2});
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Run());
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{
                {std::string("Hashes mismatch!"), std::string("a.txt"), MessageIcon::Error}}));
  EXPECT_EQ(ReadFile(dir_ / "b.txt"), "beta");
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
  EXPECT_EQ(rig_.stamp, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin/data.dat"));
}

TEST_F(FetchTest, LargeEntryThatIsNotThereFailsWithItsPath) {
  site_.Add({"huge.pak", "huge", false, false, 1, 10'000'000, std::nullopt, false});
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Run());
  EXPECT_EQ(boxes.Records(), (std::vector<MessageRecord>{{std::string("huge.pak"),
                                                          std::string("Unable to download..."),
                                                          MessageIcon::Error}}));
}

TEST_F(FetchTest, ReplyWithoutTheLastStreamIsNotASuccess) {
  site_.Add({"a.txt", "alpha"});
  site_.Add({"b.txt", "beta"});
  TestServer short_server([this](const Request& r) {
    Reply reply = site_.Handle(r);
    if (r.path == "/download.php") reply.body = Bzip2("alpha");  // b.txt never comes
    return reply;
  });
  auto settings = rig_.Settings(short_server.BaseUrl());
  settings.GameFolder = dir_.Path().string() + "/";
  MessageBoxRecorder boxes;
  rig_.Run(settings);
  EXPECT_TRUE(rig_.closedApplication);
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
  EXPECT_EQ(rig_.stamp, 0);
}

// Only the last batch was checked: the next batch's streams were written into the files of the
// entries the short reply left out, each with a "Hashes mismatch!" box.
TEST_F(FetchTest, BatchReplyWithFewerStreamsThanAskedFailsThatBatchAtOnce) {
  for (int i = 0; i < 6; ++i) {
    site_.Add(
        {"small\\s" + std::to_string(i), "small " + std::to_string(i), false, false, 4, 8'000'000});
  }
  std::atomic<int> batches = 0;
  TestServer short_server([&](const Request& r) {
    Reply reply = site_.Handle(r);
    // The first batch (s0, s1, s2) ends cleanly after its second stream.
    if (r.path == "/download.php" && reply.body.starts_with(Bzip2("small 0"))) {
      ++batches;
      reply.body.resize(reply.body.size() - Bzip2("small 2").size());
    }
    return reply;
  });
  auto settings = rig_.Settings(short_server.BaseUrl());
  settings.GameFolder = dir_.Path().string() + "/";
  MessageBoxRecorder boxes;
  rig_.Run(settings);
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{
                {std::string("small\\s2\nPath is case-sensitive - try to correct it."),
                 std::string("Unable to download..."), MessageIcon::Error}}));
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(ReadFile(dir_ / "small/s1"), "small 1");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "small/s2"));
  // The other batch, in flight beside it, was stopped or finished: never another entry's bytes.
  for (int i = 3; i < 6; ++i) {
    const auto path = dir_ / ("small/s" + std::to_string(i));
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(ReadFile(path), "small " + std::to_string(i));
    }
  }
  EXPECT_TRUE(rig_.closedApplication);
  EXPECT_EQ(rig_.stamp, 0);
}

// The box names the entry whose request failed, the one before it complete. One request at a
// time (as an operator may set), so that the first one has ended before the second begins.
TEST_F(FetchTest, SingleFileFailureNamesTheEntryThatFailed) {
  site_.Add({"Data\\one.pak", "one", false, false, 1, 10'000'000});
  site_.Add({"Maps\\two.pak", "two", false, false, 1, 10'000'000});
  WriteFile(dir_ / "Maps", "a plain file where a folder belongs");
  MessageBoxRecorder boxes;
  auto settings = SiteSettings();
  settings.Connections = 1;
  rig_.Run(settings);
  EXPECT_TRUE(rig_.closedApplication);
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{
                {std::string("Maps"), std::to_string(kErrorExists), MessageIcon::None},
                {std::string("Maps\\two.pak"), std::to_string(kErrorNotAFolder), MessageIcon::None},
                {std::string("Maps\\two.pak"), std::string("Unable to download..."),
                 MessageIcon::Error}}));
  EXPECT_EQ(ReadFile(dir_ / "Data/one.pak"), "one");
}

// Only a run that fetched removed them; a run after a kill that found everything current kept them.
TEST_F(FetchTest, StalePartsAreRemovedAtTheStartOfEveryRun) {
  site_.Add({"a.txt", "alpha", false, false, 7});
  ASSERT_TRUE(Run());
  WriteFile(dir_ / (engine::kPartsFolder + std::string("/0.part")), "left by a killed run");
  ASSERT_TRUE(Run());
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::UpToDate);
  EXPECT_FALSE(std::filesystem::exists(dir_ / engine::kPartsFolder));
}

TEST(FetchAddress, PathsArePercentEncodedWithTheirSlashesKept) {
  EXPECT_EQ(engine::EntryAddress(std::string("http://h/u/"), std::string("Data\\Sub\\file.dat")),
            "http://h/u/Data/Sub/file.dat.bz2");
  EXPECT_EQ(engine::EntryAddress(std::string("http://h/"), platform::ValidUtf8("a b\\é%.dat")),
            "http://h/a%20b/%C3%A9%25.dat.bz2");
}

TEST(CompressList, DecompressesToTheNames) {
  const std::string names = "Data\\a.dat.bz2*b.dat.bz2";
  EXPECT_EQ(Bunzip2(engine::CompressList(names)), names);
}
