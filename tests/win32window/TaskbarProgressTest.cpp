// Taskbar progress through the shell's ITaskbarList3.
#include <gtest/gtest.h>

#include <shobjidl.h>

#include "WindowTesting.h"
#include "win32window/Com.h"
#include "win32window/LayeredWindow.h"
#include "win32window/TaskbarProgress.h"

namespace win32window {
namespace {

TEST(TaskbarProgressTest, EngineStatesMapToTheTaskbarsFlags) {
  EXPECT_EQ(TaskbarFlag(engine::TaskbarState::NoProgress), TBPF_NOPROGRESS);
  EXPECT_EQ(TaskbarFlag(engine::TaskbarState::Normal), TBPF_NORMAL);
}

TEST(TaskbarProgressTest, TheShellTakesStateAndValueForTheWindowsButton) {
  // Declared first so that it is destroyed last: COM stays initialised until the taskbar object
  // and the window are gone.
  const ComScope com;
  LayeredWindow window("Duskhollow Games", 40, 30);
  window.Show();
  // Lets the messages caused by showing the window be handled before the taskbar is addressed for
  // its handle.
  testing::PumpMessages();
  TaskbarProgress taskbar(window.Handle());
  // The remaining calls mean nothing without the interface, hence ASSERT.
  ASSERT_TRUE(taskbar.Available()) << "the shell has no ITaskbarList3 here";
  EXPECT_TRUE(taskbar.SetProgressState(engine::TaskbarState::Normal));
  EXPECT_TRUE(taskbar.SetProgressValue(250, 1000));
  // Out-of-range values are brought into range, not refused.
  EXPECT_TRUE(taskbar.SetProgressValue(-5, 1000));
  // Twice the total. The return value only shows that the call was accepted, not which value the
  // shell received.
  EXPECT_TRUE(taskbar.SetProgressValue(2000, 1000));
  // A negative total has to be accepted as well.
  EXPECT_TRUE(taskbar.SetProgressValue(0, -1));
  EXPECT_TRUE(taskbar.SetProgressState(engine::TaskbarState::NoProgress));
}

}  // namespace
}  // namespace win32window
