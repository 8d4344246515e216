// The window's commands: start the game, full check, close, minimise and the link buttons, and
// the update run's feedback in the window's controls.
#include <gtest/gtest.h>

#include <QWindow>
#include <filesystem>
#include <fstream>

#include "WindowRig.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using windowtest::WaitUntil;
using windowtest::Window;

using Commands = windowtest::AfterFirstRun;

TEST_F(Commands, TheFirstRunFetchesTheGameAndShowsItsResult) {
  EXPECT_EQ(ReadFile(window_->launcherFolder + "data/a.txt"), "alpha");
  // The label's Tag carries the status code that the update run set last, so code and caption are
  // checked as a pair.
  EXPECT_EQ(fg().lblStatus->Tag(), 6);
  EXPECT_EQ(fg().lblStatus->Caption(), std::string("Download complete, You may start the game"));
  // Position 1 of 1 is a full bar.
  EXPECT_EQ(fg().total_progress->Position(), 1);
  EXPECT_EQ(fg().total_progress->Max(), 1);
  EXPECT_FALSE(fg().downloadStatus->Visible());
  EXPECT_TRUE(window_->boxes.Records().empty());
}

TEST_F(Commands, StartRunsTheGameWholeInTheLauncherFolderAndEndsTheApplication) {
  // The launcher folder's name has a space, the game lies in a sub-folder.
  const std::string record = (window_->folder.Path() / "record.txt").string();
  const std::string game = window_->launcherFolder + "bin/game.sh";
  // The script writes to a temporary name and then renames it, so the record appears complete or
  // not at all; otherwise the wait below could see a half-written file. It notes the argument
  // count and the working folder.
  WriteFile(game, "#!/bin/sh\necho \"$#|$(pwd)\" > '" + record + ".tmp'\nmv '" + record +
                      ".tmp' '" + record + "'\n");
  // WriteFile creates a plain file; without the execute right the script could not be started.
  std::filesystem::permissions(game, std::filesystem::perms::owner_all);

  fg().StartBtnClick(fg().StartBtn);
  // The rig counts the request to end the application, which lets the test process live on to look
  // at the game's record.
  EXPECT_EQ(window_->applicationEnds, 1);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(record); }));
  // launcherFolder ends with a slash, while pwd prints none.
  const std::string folder = window_->launcherFolder.substr(0, window_->launcherFolder.size() - 1);
  // "0" means that the game got no arguments. The folder must be the launcher's, not the "bin"
  // folder that holds the script.
  EXPECT_EQ(ReadFile(record), "0|" + folder + "\n");
}

// No bin/game.sh is written here, so there is nothing to start; the launcher still ends, and
// without a message box.
TEST_F(Commands, AGameThatCannotStartStillEndsTheApplicationQuietly) {
  fg().StartBtnClick(fg().StartBtn);
  EXPECT_EQ(window_->applicationEnds, 1);
  EXPECT_TRUE(window_->boxes.Records().empty());
}

TEST_F(Commands, FullCheckDisablesBothButtonsForARealRunThenEnablesThem) {
  // A changed file on disk: only a full check (by digest) finds it, the stamp says all is current.
  WriteFile(window_->launcherFolder + "data/a.txt", "ALPHA");
  // Kept only to be compared with the new run's address. It must not be dereferenced after the
  // click, which replaces the run.
  engine::TDownloaderThread* first = fg().UpdateRun.get();
  fg().FullCheckBtnClick(fg().FullCheckBtn);
  // Read straight after the click, before the wait below lets the run finish.
  EXPECT_FALSE(fg().StartBtn->Enabled());
  EXPECT_FALSE(fg().FullCheckBtn->Enabled());
  ASSERT_NE(fg().UpdateRun.get(), first);
  EXPECT_TRUE(fg().UpdateRun->Settings.FullCheck);
  // A full check must not relax the connection's certificate checks.
  EXPECT_FALSE(fg().UpdateRun->Settings.SkipPeerCheck);
  EXPECT_FALSE(fg().UpdateRun->Settings.SkipHostCheck);
  ASSERT_TRUE(window_->WaitForRunEnd());
  // "ALPHA" and "alpha" are both five bytes long, so a comparison of sizes would have missed the
  // change.
  EXPECT_EQ(ReadFile(window_->launcherFolder + "data/a.txt"), "alpha");
}

TEST_F(Commands, LinkButtonsOpenTheAddressesTheSettingsCarryAndAnEmptyOneOpensNothing) {
  fg().FbBtnClick(fg().FbBtn);
  fg().WebsiteBtnClick(fg().WebsiteBtn);
  fg().DiscordBtnClick(fg().DiscordBtn);
  fg().AccountBtnClick(fg().AccountBtn);
  fg().ForumBtnClick(fg().ForumBtn);  // the rig brands no forum address
  const std::vector<std::string> expected = {
      "https://duskhollow.example/facebook",
      "https://duskhollow.example/",
      "https://duskhollow.example/discord",
      "https://duskhollow.example/account/login",
  };
  // Comparing the whole list also checks the order of the clicks and that the forum button added
  // no entry.
  EXPECT_EQ(window_->openedLinks, expected);
}

TEST(CommandsOfALauncherWithoutLinks, LinkButtonsOpenNothing) {
  // The settings are changed through the rig's callback, which is why this test builds its own
  // window instead of using the fixture. The forum address needs no clearing, as the rig sets
  // none.
  Window window([](config::Settings& settings) {
    settings.FacebookAddress.clear();
    settings.WebsiteAddress.clear();
    settings.AccountAddress.clear();
    settings.DiscordAddress.clear();
  });
  ASSERT_TRUE(window.WaitForRunEnd());
  auto& fg = window.Foreground();
  // The handlers are called with a null sender, so they must not depend on which control was
  // clicked.
  for (auto click : {&window::TMainForm::ForumBtnClick, &window::TMainForm::FbBtnClick,
                     &window::TMainForm::WebsiteBtnClick, &window::TMainForm::AccountBtnClick,
                     &window::TMainForm::DiscordBtnClick}) {
    (fg.*click)(nullptr);
  }
  EXPECT_TRUE(window.openedLinks.empty());
}

TEST_F(Commands, MinimiseTakesBothWindowsAndRestoreBringsBothBack) {
  // The two windows behave differently: the background window is minimised, while the foreground
  // window is hidden and comes back when the background is restored.
  fg().MinBtnClick(fg().MinBtn);
  EXPECT_TRUE(window_->Background().windowState() & Qt::WindowMinimized);
  EXPECT_FALSE(fg().isVisible());
  window_->Background().showNormal();
  EXPECT_TRUE(fg().isVisible());
}

using CommandsDeathTest = Commands;

// GoogleTest runs suites whose name ends in "DeathTest" before the others; the alias exists to
// give the fixture such a name.
TEST_F(CommandsDeathTest, CloseEndsTheProcessAtOnceWithExitCodeZero) {
  // EXPECT_EXIT runs the click in a child process, so the test's own window and process survive
  // it.
  EXPECT_EXIT(fg().CloseBtnClick(fg().CloseBtn), ::testing::ExitedWithCode(0), "");
}

// The desktop's close (title-bar menu, Alt+F4) reaches a window as the platform's close request.
TEST_F(CommandsDeathTest, ClosingEitherWindowThroughTheDesktopEndsTheProcessLikeTheCloseButton) {
  for (const bool foreground : {false, true}) {
    SCOPED_TRACE(foreground ? "foreground" : "background");
    // Exit code 7 marks a close that returned with the process still alive. A window without a
    // platform handle ends there too, so it fails the test instead of passing unnoticed.
    EXPECT_EXIT(
        {
          QWindow* window = (foreground ? fg() : window_->Background()).windowHandle();
          if (window) window->close();
          std::exit(7);  // still running, unseen
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
