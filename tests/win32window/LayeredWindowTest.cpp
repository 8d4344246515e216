// The background layer: its picture reaches the screen through UpdateLayeredWindow.
#include <gtest/gtest.h>

#include <vector>

#include "WindowTesting.h"
#include "platform/Exception.h"
#include "win32window/LayeredWindow.h"

namespace win32window {
namespace {

using testing::PumpMessages;
using testing::ScreenPixels;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kRed = 0xFFC01010u;
constexpr uint32_t kBlue = 0xFF1020B0u;

// Left half red, right half blue, both opaque (premultiplied: an opaque colour is itself).
platform::Pixels TwoColours(int width, int height) {
  platform::Pixels picture(width, height, kBlue, true);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) picture.At(x, y) = kRed;
  return picture;
}

TEST(LayeredWindowTest, ShowsItsPictureOnTheScreenAtThePicturesSize) {
  LayeredWindow window("Layered", 10, 10);
  ASSERT_TRUE(window.SetPicture(TwoColours(kWidth, kHeight)));
  // Clear of the other tests' windows (centred, or dragged in the top left) that may be open at
  // the same time.
  window.MoveTo(40, 600);
  window.Show();
  PumpMessages(300);

  const Rect placed = window.ScreenRect().value();
  EXPECT_EQ(placed, (Rect{40, 600, kWidth, kHeight}));
  EXPECT_TRUE(::GetWindowLongW(window.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);

  const std::vector<uint32_t> screen = ScreenPixels(placed.Left, placed.Top, kWidth, kHeight);
  ASSERT_FALSE(screen.empty()) << "the screen could not be read";
  EXPECT_EQ(screen[5 * kWidth + 5], kRed & 0xFFFFFFu);
  EXPECT_EQ(screen[40 * kWidth + 60], kBlue & 0xFFFFFFu);
}

TEST(LayeredWindowTest, AnEmptyPictureIsRefusedWithAClearError) {
  LayeredWindow window("Layered", 10, 10);
  try {
    window.SetPicture({nullptr, 0, 0});
    FAIL() << "an empty picture was taken";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "The background picture is empty");
  }
}

TEST(LayeredWindowTest, HasATaskbarButtonOfItsOwnAndNoFrame) {
  LayeredWindow window("Duskhollow Games", 30, 20);
  const LONG style = ::GetWindowLongW(window.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
  EXPECT_TRUE(::GetWindowLongW(window.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(::GetWindow(window.Handle(), GW_OWNER), nullptr);
  wchar_t title[64] = {};
  ::GetWindowTextW(window.Handle(), title, 64);
  EXPECT_STREQ(title, L"Duskhollow Games");
}

}  // namespace
}  // namespace win32window
