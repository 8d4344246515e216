// Faults on the player's machine while files are written: the disk fills up, the game program is
// running, a folder the list needs is a plain file. Each run fails with its message, damages
// nothing that was up to date, and the next run, once the cause is gone, repairs.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "InstalledGame.h"
#include "Printers.h"
#include "Processes.h"
#include "SmallDisk.h"
#include "platform/Files.h"

using namespace faulttest;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

namespace fs = std::filesystem;
using testsupport::SmallDisk;

}  // namespace

TEST(LocalFault, DiskFillsUpWhileWriting) {
  testsupport::TempDir dir;
  SmallDisk disk(dir.Path() / "disk");
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.Error();
  {
    InstalledGame game({dir.Path() / "disk"});
    // The new large file needs more room than its old copy frees.
    for (auto& entry : game.SiteOf().Entries()) {
      if (entry.path == InstalledGame::kLarge) entry.content = RandomBytes(1'000'000, 9);
    }
    const std::string ballast = (dir.Path() / "disk" / "ballast").string();
    SmallDisk::Fill(ballast);
    {
      platform::MessageBoxRecorder boxes;
      EXPECT_FALSE(game.Run());
      const auto records = boxes.Records();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_TRUE(std::regex_match(
          records[0].text,
          std::regex("n = [0-9]+, sizeof\\(buffer\\) - strm\\.avail_out = [1-9][0-9]*")))
          << records[0].text;
      EXPECT_EQ(records[0].caption, std::to_string(ENOSPC));
      EXPECT_EQ(records[0].icon, MessageIcon::Error);
      // The large file and the batch are written at once: either may be the one that finds the
      // disk full, and its request fails the fetch.
      const bool large_failed = records[1].text == std::string(InstalledGame::kLarge);
      game.ExpectFailedWith(
          {records[0], UnableToDownload(large_failed ? std::string(InstalledGame::kLarge)
                                                     : '\n' + game.CatalogText(17))},
          boxes);
    }
    fs::remove(ballast);
    game.ExpectNextRunRepairs();
  }
}

TEST(LocalFault, GameProgramRunningIsReportedAsFileInUse) {
  const std::string program = testsupport::Slurp("/bin/sleep");
  ASSERT_FALSE(program.empty());
  InstalledGame game({{}, {{"bin\\game", program, false, false, 1.0}}, [](const std::string& path) {
                        return path == "bin\\game";
                      }});
  const std::string installed = game.Path("bin\\game");
  fs::permissions(installed, fs::perms::owner_exec, fs::perm_options::add);
  {
    testsupport::Child running({installed, "60"}, game.Path("game.log"));
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(game.Run());
    game.ExpectFailedWith({{game.CatalogText(16), std::to_string(ETXTBSY), MessageIcon::Error},
                           UnableToDownload('\n' + game.CatalogText(17))},
                          boxes);
    EXPECT_EQ(testsupport::ReadFile(installed), program);
  }
  game.ExpectNextRunRepairs();
}

TEST(LocalFault, FolderReplacedByAPlainFileIsReported) {
  InstalledGame game({{}, {}, [](const std::string&) { return false; }});
  game.SiteOf().Add({"Maps\\m1.dat", RandomBytes(5000, 5), false, false, 2.0});
  testsupport::WriteFile(game.Path("Maps"), "a plain file where a folder belongs");
  {
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(game.Run());
    game.ExpectFailedWith({{std::string("Maps"), std::to_string(EEXIST), MessageIcon::None},
                           {game.CatalogText(16), std::to_string(ENOTDIR), MessageIcon::Error},
                           UnableToDownload('\n' + game.CatalogText(17))},
                          boxes);
    EXPECT_EQ(testsupport::ReadFile(game.Path("Maps")), "a plain file where a folder belongs");
  }
  fs::remove(game.Path("Maps"));
  game.ExpectNextRunRepairs();
}

// The block decoder's spool and decoded part together need the copy's size beside the file's, so
// on a disk with room for the file alone the large file failed where the sequential decoder
// manages.
TEST(LocalFault, LargeFileInstallsWhenTheDiskHasRoomForItButNotForItsSpoolToo) {
  testsupport::TempDir dir;
  SmallDisk disk(dir.Path() / "disk", "size=48m");
  if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.Error();
  {
    const char* huge = "Data\\huge.pak";
    InstalledGame game({dir.Path() / "disk",
                        {{huge, RandomBytes(9'600'000, 31), false, false, 1.0}},
                        [&](const std::string& path) { return path == huge; }});
    // Room for the new copy beside the old one (the old stays until the new one is verified),
    // not for its spool as well.
    const std::string ballast = (dir.Path() / "disk" / "ballast").string();
    SmallDisk::FillBut(ballast, 14'000'000);
    {
      platform::MessageBoxRecorder boxes;
      EXPECT_TRUE(game.Run());
      EXPECT_EQ(boxes.Records(), std::vector<MessageRecord>{});
    }
    game.ExpectInstalledAsPublished();
    EXPECT_EQ(game.Rig().stamp, 2.0);
  }
}
