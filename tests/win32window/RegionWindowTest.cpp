// The foreground layer: owned by the background, cut to its region, colour-keyed, painting the
// picture it is given (read back through PrintWindow, which has it paint into a bitmap, and
// from the window's own surface).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "WindowTesting.h"
#include "win32window/LayeredWindow.h"
#include "win32window/RegionWindow.h"

namespace win32window {
namespace {

using testing::PrintedClient;
using testing::PumpMessages;

constexpr uint32_t kWhite = 0xFFFFFF;

struct Layers {
  LayeredWindow background{"Background", 120, 80};
  RegionWindow foreground{background.Handle(), "Foreground", 120, 80, kWhite};
};

TEST(RegionWindowTest, IsOwnedByTheBackgroundWithoutATaskbarButtonAndKeysItsColour) {
  Layers layers;
  EXPECT_EQ(::GetWindow(layers.foreground.Handle(), GW_OWNER), layers.background.Handle());
  const LONG extended = ::GetWindowLongW(layers.foreground.Handle(), GWL_EXSTYLE);
  EXPECT_FALSE(extended & WS_EX_APPWINDOW);
  EXPECT_TRUE(extended & WS_EX_LAYERED);
  COLORREF key = 0;
  DWORD flags = 0;
  ASSERT_TRUE(::GetLayeredWindowAttributes(layers.foreground.Handle(), &key, nullptr, &flags));
  EXPECT_EQ(flags & LWA_COLORKEY, static_cast<DWORD>(LWA_COLORKEY));
  EXPECT_EQ(key, RGB(255, 255, 255));
}

TEST(RegionWindowTest, TheRegionIsTheUnionOfTheRectangles) {
  Layers layers;
  // Two overlapping bars, a separate square and a pixel-sized piece, as cut-outs leave them.
  ASSERT_TRUE(layers.foreground.SetRegion(
      {{10, 10, 50, 8}, {40, 14, 30, 8}, {90, 50, 10, 10}, {5, 70, 1, 1}}));
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(::GetWindowRgn(layers.foreground.Handle(), region), ERROR);
  const struct {
    POINT point;
    bool inside;
  } cases[] = {
      {{10, 10}, true},  {{59, 17}, true}, {{69, 21}, true},   {{60, 10}, false},
      {{39, 20}, false}, {{95, 55}, true}, {{100, 55}, false}, {{5, 70}, true},
      {{6, 70}, false},  {{0, 0}, false},  {{119, 79}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(::PtInRegion(region, c.point.x, c.point.y) != 0, c.inside)
        << "(" << c.point.x << ", " << c.point.y << ")";
  ::DeleteObject(region);
}

// A region costs only looks: when the system refuses it, the window still paints within it only
// and shows the colour key (which the player sees and points through) everywhere else.
TEST(RegionWindowTest, ARegionTheSystemRefusesStillKeepsThePaintingWithinIt) {
  Layers layers;
  std::vector<uint32_t> picture(120 * 80, 0xFF203040u);
  layers.foreground.SetPicture({picture.data(), 120, 80});
  const auto system = std::exchange(RegionWindow::SetWindowRgnCall, [](HWND, HRGN, BOOL) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  });
  const bool taken = layers.foreground.SetRegion({{10, 10, 30, 20}});
  layers.foreground.Show();
  PumpMessages();
  RegionWindow::SetWindowRgnCall = system;
  EXPECT_FALSE(taken);

  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(::GetWindowRgn(layers.foreground.Handle(), region), ERROR) << "a region was set";
  ::DeleteObject(region);
  const std::vector<uint32_t> shown = PrintedClient(layers.foreground.Handle(), 120, 80);
  EXPECT_EQ(shown[20 * 120 + 20], 0x203040u);
  EXPECT_EQ(shown[5 * 120 + 5], kWhite);
  EXPECT_EQ(shown[50 * 120 + 80], kWhite);
}

TEST(RegionWindowTest, AnEmptyListLeavesNothingOfTheWindow) {
  Layers layers;
  layers.foreground.SetRegion({});
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(::GetWindowRgn(layers.foreground.Handle(), region), NULLREGION);
  ::DeleteObject(region);
}

TEST(RegionWindowTest, OutsideItsRegionTheScreenShowsTheBackgroundBeneath) {
  Layers layers;
  const std::vector<uint32_t> beneath(120 * 80, 0xFF3070A0u);
  layers.background.SetPicture({beneath.data(), 120, 80});
  const std::vector<uint32_t> front(120 * 80, 0xFF902010u);
  layers.foreground.SetPicture({front.data(), 120, 80});
  layers.foreground.SetRegion({{10, 10, 30, 20}});
  // Clear of the other tests' windows that may be open at the same time.
  layers.background.MoveTo(950, 700);
  layers.foreground.MoveTo(950, 700);
  layers.background.Show();
  layers.foreground.Show();
  PumpMessages(300);

  const std::vector<uint32_t> screen = testing::ScreenPixels(950, 700, 120, 80);
  ASSERT_FALSE(screen.empty()) << "the screen could not be read";
  EXPECT_EQ(screen[20 * 120 + 20], 0x902010u);
  EXPECT_EQ(screen[50 * 120 + 80], 0x3070A0u);
  EXPECT_EQ(screen[5 * 120 + 5], 0x3070A0u);
}

TEST(RegionWindowTest, PaintsItsPictureAndTheColourKeyBeyondIt) {
  Layers layers;
  constexpr int kPictureWidth = 100;
  constexpr int kPictureHeight = 60;
  std::vector<uint32_t> picture(kPictureWidth * kPictureHeight, 0xFF203040u);
  picture[7 * kPictureWidth + 3] = 0xFFA0B0C0u;  // one pixel that tells rows and columns apart
  layers.foreground.SetPicture({picture.data(), kPictureWidth, kPictureHeight});
  layers.foreground.Show();
  PumpMessages();

  const std::vector<uint32_t> shown = PrintedClient(layers.foreground.Handle(), 120, 80);
  EXPECT_EQ(shown[0], 0x203040u);
  EXPECT_EQ(shown[7 * 120 + 3], 0xA0B0C0u);
  EXPECT_EQ(shown[3 * 120 + 7], 0x203040u);
  EXPECT_EQ(shown[59 * 120 + 99], 0x203040u);
  EXPECT_EQ(shown[10 * 120 + 110], kWhite);
  EXPECT_EQ(shown[70 * 120 + 10], kWhite);
}

TEST(RegionWindowTest, RepaintShowsAChangedPartOfThePicture) {
  Layers layers;
  std::vector<uint32_t> picture(120 * 80, 0xFF102030u);
  layers.foreground.SetPicture({picture.data(), 120, 80});
  layers.foreground.Show();
  PumpMessages();
  for (int y = 20; y < 30; ++y)
    for (int x = 40; x < 60; ++x) picture[y * 120 + x] = 0xFF00FF00u;
  layers.foreground.Repaint({40, 20, 20, 10});

  // What the window's own surface holds now, without asking it to paint.
  HDC dc = ::GetDC(layers.foreground.Handle());
  EXPECT_EQ(::GetPixel(dc, 50, 25), RGB(0, 255, 0));
  EXPECT_EQ(::GetPixel(dc, 5, 5), RGB(0x10, 0x20, 0x30));
  ::ReleaseDC(layers.foreground.Handle(), dc);
}

}  // namespace
}  // namespace win32window
