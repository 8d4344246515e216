// Where the foreground layer lets the pointer through to the background: outside its region.
// (Wine's window lookup ignores a layered window's transparent and colour-keyed pixels, which
// Windows lets the pointer through as well; those cannot be checked here.)
#include <gtest/gtest.h>

#include <vector>

#include "WindowTesting.h"
#include "win32window/LayeredWindow.h"
#include "win32window/RegionWindow.h"

namespace win32window {
namespace {

TEST(ClickThroughTest, ThePointerReachesTheBackgroundOutsideTheForegroundsRegion) {
  LayeredWindow background("Background", 200, 120);
  RegionWindow foreground(background.Handle(), "Foreground", 200, 120, 0xFFFFFF);
  const std::vector<uint32_t> picture(200 * 120, 0xFF304050u);
  background.SetPicture({picture.data(), 200, 120});
  foreground.SetPicture({picture.data(), 200, 120});
  foreground.SetRegion({{50, 50, 100, 50}, {0, 0, 10, 10}});
  // Clear of the other tests' windows that may be open at the same time.
  for (PopupWindow* w : std::initializer_list<PopupWindow*>{&background, &foreground}) {
    w->MoveTo(700, 100);
    w->Show();
  }
  testing::PumpMessages(300);

  const auto at = [](int x, int y) { return ::WindowFromPoint(POINT{700 + x, 100 + y}); };
  EXPECT_EQ(at(60, 55), foreground.Handle());
  EXPECT_EQ(at(5, 5), foreground.Handle());
  EXPECT_EQ(at(10, 100), background.Handle());
  EXPECT_EQ(at(150, 60), background.Handle());
  EXPECT_EQ(at(20, 5), background.Handle());
}

}  // namespace
}  // namespace win32window
