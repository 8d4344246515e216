// The local check: which entries are fetched, in both modes, with one worker and with several.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "TempDir.h"
#include "WorkingFolder.h"
#include "engine/Checker.h"
#include "platform/Process.h"

using namespace testsupport;

namespace {

// What is where the entry's file belongs; a link leads to a file of the listed content outside the
// game folder.
enum class Local { Missing, Equal, Different, Fifo, LinkToEqual };

struct Case {
  const char* name;
  Local local;
  bool critical, once;
  int mode;
  double timestamp;  // the stored stamp is 10
  bool fetched;
};

const Case kCases[] = {
    {"missing", Local::Missing, false, false, engine::FullCheckMode, 5, true},
    {"missing, quick", Local::Missing, false, false, engine::QuickCheckMode, 5, true},
    {"equal", Local::Equal, false, false, engine::FullCheckMode, 50, false},
    {"different", Local::Different, false, false, engine::FullCheckMode, 5, true},
    {"once, different", Local::Different, false, true, engine::FullCheckMode, 5, false},
    {"once, missing", Local::Missing, false, true, engine::QuickCheckMode, 5, true},
    {"critical and once, different", Local::Different, true, true, engine::QuickCheckMode, 50,
     false},
    {"critical, different, quick", Local::Different, true, false, engine::QuickCheckMode, 5, true},
    {"critical, equal, quick", Local::Equal, true, false, engine::QuickCheckMode, 50, false},
    {"quick, older than the stamp", Local::Different, false, false, engine::QuickCheckMode, 5,
     false},
    {"quick, equal to the stamp", Local::Different, false, false, engine::QuickCheckMode, 10,
     false},
    // Newer than the stamp: an interrupted run may have written it already, so it is hashed.
    {"quick, newer, content equal", Local::Equal, false, false, engine::QuickCheckMode, 10.5,
     false},
    {"quick, newer, content different", Local::Different, false, false, engine::QuickCheckMode,
     10.5, true},
    {"quick, newer, missing", Local::Missing, false, false, engine::QuickCheckMode, 10.5, true},
    // Only a regular file can be current; opening a FIFO to read it blocked the worker for good.
    {"a FIFO", Local::Fifo, false, false, engine::FullCheckMode, 5, true},
    {"a FIFO, once", Local::Fifo, false, true, engine::QuickCheckMode, 5, true},
    {"a FIFO, quick, older than the stamp", Local::Fifo, false, false, engine::QuickCheckMode, 5,
     true},
    {"a link to an equal file", Local::LinkToEqual, false, false, engine::FullCheckMode, 5, true},
};

class CheckerTest : public ::testing::TestWithParam<int> {
 protected:
  CheckerTest() : folder_(dir_.Path()) { platform::OverrideLogicalProcessorCount(GetParam()); }
  // Checks `list` in the test's game folder: the summed sizes of what is left to fetch.
  uint64_t Check(engine::FileList& list, int mode, double stamp) {
    return engine::CheckLocalFiles(report_, dir_.Path().string() + "/", list, mode, stamp);
  }
  ~CheckerTest() override { platform::OverrideLogicalProcessorCount(0); }

  TempDir dir_, outside_;
  WorkingFolder folder_;
  EngineRig rig_;
  engine::RunReport report_{rig_.observer, rig_.catalog, 0};
};

}  // namespace

TEST_P(CheckerTest, EachKindOfEntryInEachMode) {
  engine::FileList list;
  for (const auto& c : kCases) {
    const std::string path = std::string("files/") + c.name;
    if (c.local == Local::Equal) WriteFile(dir_ / path, "content");
    if (c.local == Local::Different) WriteFile(dir_ / path, "other content");
    std::filesystem::create_directories(dir_.Path() / "files");
#ifdef _WIN32
    // Windows has no FIFOs; Wine 8 makes no symbolic links (CreateSymbolicLinkW does nothing).
    if (c.local == Local::Fifo || c.local == Local::LinkToEqual) continue;
#else
    if (c.local == Local::Fifo) {
      ASSERT_EQ(::mkfifo((dir_ / path).c_str(), 0644), 0);
    }
#endif
    if (c.local == Local::LinkToEqual) {
      WriteFile(outside_ / c.name, "content");
      std::filesystem::create_symlink(outside_ / c.name, dir_ / path);
    }
    engine::File f(c.critical, c.once, std::string(path), Md5Hex("content"), 100 + (&c - kCases),
                   c.timestamp);
    list = {f};
    const uint64_t fetched = Check(list, c.mode, 10);
    SCOPED_TRACE(c.name);
    if (c.fetched) {
      ASSERT_EQ(list.size(), 2u);
      EXPECT_EQ(list[0].Path, f.Path);
      EXPECT_EQ(list[1].Size, 0);
      EXPECT_TRUE(list[1].Path.empty());
      EXPECT_EQ(fetched, static_cast<uint64_t>(f.Size));
    } else {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(fetched, 0u);
    }
  }
}

TEST_P(CheckerTest, WholeListKeepsOrderAndFillsTheBar) {
  engine::FileList list;
  int64_t expected = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "f" + std::to_string(i);
    const bool present = i % 3 == 0;
    if (present) WriteFile(dir_ / path, "x");
    engine::File f(i % 7 == 0, false, std::string(path), Md5Hex("x"), 10 + i, 0);
    if (!present) expected += f.Size;
    list.push_back(f);
  }
  const uint64_t fetched = Check(list, engine::FullCheckMode, 0);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(fetched, static_cast<uint64_t>(expected));
  EXPECT_EQ(list.back().Size, 0);
  // Critical entries come first, in their order.
  EXPECT_EQ(list[0].Path, std::string("f7"));
  EXPECT_EQ(list[1].Path, std::string("f14"));
  platform::ProcessMainThreadCalls();
  EXPECT_EQ(rig_.Shown().totalMax, 40);
  EXPECT_GT(rig_.Shown().totalPosition, 0);
  EXPECT_LE(rig_.Shown().totalPosition, 40);
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::CheckingFiles);
}

TEST_P(CheckerTest, EmptyListAndAnEntryOfSizeZeroIsNotTakenForTheEndMarker) {
  engine::FileList list;
  EXPECT_EQ(Check(list, engine::FullCheckMode, 0), 0u);
  EXPECT_TRUE(list.empty());

  // The list reader refuses such entries; should one reach the workers anyway, they still examine
  // every entry after it, so a current file is not fetched again.
  WriteFile(dir_ / "present", "x");
  list = {engine::File(false, false, std::string("zero"), Md5Hex("x"), 0, 0),
          engine::File(false, false, std::string("present"), Md5Hex("x"), 5, 0),
          engine::File(false, false, std::string("missing"), Md5Hex("x"), 7, 0)};
  const uint64_t fetched = Check(list, engine::FullCheckMode, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Path, std::string("missing"));
  EXPECT_TRUE(list[1].Path.empty());
  EXPECT_EQ(fetched, 7u);
}

// What an interrupted run wrote is found current by the next quick check and counted as skipped;
// files older than the stamp are current without being read and are not counted.
TEST_P(CheckerTest, QuickCheckCountsFilesFoundCurrentThoughNewerThanTheStamp) {
  WriteFile(dir_ / "written", "new");
  WriteFile(dir_ / "stale", "old");
  WriteFile(dir_ / "older", "whatever");
  engine::FileList list = {
      engine::File(false, false, std::string("written"), Md5Hex("new"), 30, 20),
      engine::File(false, false, std::string("stale"), Md5Hex("new"), 40, 20),
      engine::File(false, false, std::string("older"), Md5Hex("x"), 50, 5),
      engine::File(false, false, std::string("absent"), Md5Hex("x"), 60, 20)};
  engine::SkippedFiles skipped;
  const uint64_t fetched = engine::CheckLocalFiles(report_, dir_.Path().string() + "/", list,
                                                   engine::QuickCheckMode, 10, &skipped);
  EXPECT_EQ(fetched, 100u);
  EXPECT_EQ(skipped.files, 1u);
  EXPECT_EQ(skipped.bytes, 30u);
}

INSTANTIATE_TEST_SUITE_P(Workers, CheckerTest, ::testing::Values(1, 4));
