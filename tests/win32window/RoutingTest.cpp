// Messages of both layers reaching the form's handlers: hit tests, moves (one layer following the
// other), the pointer, the close command, and the owner's minimise taking the owned layer along.
#include <gtest/gtest.h>

#include <windowsx.h>

#include <atomic>
#include <thread>
#include <vector>

#include "WindowTesting.h"
#include "win32window/LayeredWindow.h"
#include "win32window/RegionWindow.h"

namespace win32window {
namespace {

using testing::PumpMessages;

// Member order matters: the foreground is built from the background's handle, so the background
// must be declared first, and it is destroyed last. Showing both and pumping here lets the
// messages of the first showing drain before a test installs its handlers.
struct Layers {
  LayeredWindow background{"Background", 120, 80};
  RegionWindow foreground{background.Handle(), "Foreground", 120, 80, 0xFFFFFF};
  Layers() {
    background.Show();
    foreground.Show();
    PumpMessages();
  }
};

// The casts keep the low 16 bits of each coordinate, so -20 travels as 0xFFEC and GET_X_LPARAM
// sign-extends it back to -20. This lets tests send points left of or above the origin.
LPARAM Point(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

TEST(RoutingTest, HitTestsReachTheHandlerWhoseAnswerIsReturned) {
  Layers layers;
  std::vector<TMessage> seen;
  // True means handled, with m.Result as the answer to the sender; false passes the message on to
  // the system's default handling.
  layers.foreground.SetHandlers({.Dispatch = [&](TMessage& m) {
    if (m.Msg != WM_NCHITTEST) return false;
    seen.push_back(m);
    // Drag where x is below 50; leave the rest to the system.
    if (GET_X_LPARAM(m.LParam) >= 50) return false;
    m.Result = HTCAPTION;
    return true;
  }});
  const HWND hwnd = layers.foreground.Handle();
  // SendMessageW delivers straight to the window, so the point need not lie over it. Since -20 is
  // below 50, the handler answers.
  EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, Point(-20, 30)), HTCAPTION);
  // Left to the system: inside the client area it answers HTCLIENT.
  const Rect placed = layers.foreground.ScreenRect().value();
  // The point is given in screen coordinates, so it is built from the window's actual place. The
  // offset of 60 takes x to 50 or more for any left edge from -10 up, where the handler declines.
  EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, Point(placed.Left + 60, placed.Top + 5)),
            HTCLIENT);
  // Both hit tests were recorded, the declined one too, because the handler stores the message
  // before deciding. A failure must stop here, as the next lines index into the list.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(GET_X_LPARAM(seen[0].LParam), -20);
  EXPECT_EQ(GET_Y_LPARAM(seen[0].LParam), 30);
}

TEST(RoutingTest, AMoveOfEitherLayerMovesTheOtherToTheSameCorner) {
  Layers layers;
  // Each layer's move handler moves its partner, as the form's does.
  auto follow = [](PopupWindow& self, PopupWindow& partner) {
    // The captures refer to the layers themselves, not to the parameters of follow, so they stay
    // valid after it returns for as long as the layers live.
    return WindowHandlers{.Dispatch = [&self, &partner](TMessage& m) {
      if (m.Msg != WM_MOVE) return false;
      const Rect r = self.ScreenRect().value();
      const Rect p = partner.ScreenRect().value();
      // The comparison ends the exchange. When the background lands on (200, 150) it moves the
      // foreground there, and the foreground's own WM_MOVE then finds equal corners and sends
      // nothing back.
      if (p.Left != r.Left || p.Top != r.Top) partner.MoveTo(r.Left, r.Top);
      return true;
    }};
  };
  layers.background.SetHandlers(follow(layers.background, layers.foreground));
  layers.foreground.SetHandlers(follow(layers.foreground, layers.background));

  ::SetWindowPos(layers.background.Handle(), nullptr, 200, 150, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpMessages();
  EXPECT_EQ(layers.foreground.ScreenRect().value(), (Rect{200, 150, 120, 80}));

  ::SetWindowPos(layers.foreground.Handle(), nullptr, 310, 40, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpMessages();
  EXPECT_EQ(layers.background.ScreenRect().value(), (Rect{310, 40, 120, 80}));
}

TEST(RoutingTest, APressAnsweredAsCaptionDragsTheBackgroundAndTheForegroundFollows) {
  Layers layers;
  const std::vector<uint32_t> opaque(120 * 80, 0xFF405060u);
  layers.background.SetPicture({opaque.data(), 120, 80});
  layers.foreground.SetRegion({});  // presses reach the background everywhere
  layers.background.MoveTo(100, 100);
  layers.foreground.MoveTo(100, 100);
  // Answering HTCAPTION makes the system treat a press anywhere on the background as one on a
  // title bar, which starts its move loop. The foreground has no handler in this test, so
  // following needs no check against moving back.
  layers.background.SetHandlers({.Dispatch = [&](TMessage& m) {
    if (m.Msg == WM_NCHITTEST) {
      m.Result = HTCAPTION;
      return true;
    }
    if (m.Msg == WM_MOVE) {
      const Rect r = layers.background.ScreenRect().value();
      layers.foreground.MoveTo(r.Left, r.Top);
    }
    return false;
  }});
  PumpMessages();

  // A real press on the window, moves of the pointer and a release, as the player drags. They
  // come from another thread: the press starts the system's move loop on this one.
  std::atomic<bool> released = false;
  std::thread player([&released] {
    const auto input = [](DWORD flags, int x, int y) {
      INPUT in{};
      in.type = INPUT_MOUSE;
      in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
      // Absolute pointer input spans 0 to 65535 across the primary screen, whatever its size. On a
      // screen 1024 pixels wide, x = 150 becomes 150 * 65535 / 1023 = 9609.
      in.mi.dx = x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
      in.mi.dy = y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
      ::SendInput(1, &in, sizeof(in));
      ::Sleep(100);
    };
    input(MOUSEEVENTF_MOVE, 150, 130);
    input(MOUSEEVENTF_LEFTDOWN, 150, 130);
    input(MOUSEEVENTF_MOVE, 200, 160);
    input(MOUSEEVENTF_MOVE, 250, 190);
    input(MOUSEEVENTF_LEFTUP, 250, 190);
    released = true;
  });
  while (!released) PumpMessages(20);
  // Joining comes only after the flag is set: this thread has to keep pumping during the drag, and
  // a join would block it.
  player.join();
  PumpMessages(300);

  // The press at (150, 130) grips the window 50 right and 30 down from its corner at (100, 100).
  // The release at (250, 190) is 100 and 60 further on, which puts the corner at (200, 160).
  EXPECT_EQ(layers.background.ScreenRect().value(), (Rect{200, 160, 120, 80}));
  EXPECT_EQ(layers.foreground.ScreenRect().value(), (Rect{200, 160, 120, 80}));
}

TEST(RoutingTest, MoveToKeepsTheActiveWindowAndTheSize) {
  Layers layers;
  ::SetActiveWindow(layers.foreground.Handle());
  layers.background.MoveTo(30, 60);
  EXPECT_EQ(layers.background.ScreenRect().value(), (Rect{30, 60, 120, 80}));
  EXPECT_EQ(::GetActiveWindow(), layers.foreground.Handle());
}

TEST(RoutingTest, PointerEventsArriveInClientCoordinatesWithEnterAndLeave) {
  Layers layers;
  const HWND hwnd = layers.foreground.Handle();
  // Under Wine the window has seen the display's pointer by now: the test starts from a pointer
  // that has left it.
  ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  std::vector<MouseEvent> events;
  // Installed after the WM_MOUSELEAVE above, so that message does not show up among the recorded
  // events.
  layers.foreground.SetHandlers({.Mouse = [&](const MouseEvent& e) { events.push_back(e); }});
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, Point(12, 34));
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, Point(13, 34));
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Point(13, 34));
  // The press captures the pointer, so a release outside the 120 by 80 client area, like the one
  // at (300, -4), still reaches this window.
  EXPECT_EQ(::GetCapture(), hwnd);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Point(300, -4));
  EXPECT_EQ(::GetCapture(), nullptr);
  ::SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, Point(1, 2));
  ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);

  using K = MouseEvent::Kind;
  // Six messages give seven events: the first move yields both Enter and Move, while the second
  // finds the pointer already inside and yields Move alone.
  const std::vector<std::tuple<K, int, int, MouseButton>> expected = {
      {K::Enter, 12, 34, MouseButton::None}, {K::Move, 12, 34, MouseButton::None},
      {K::Move, 13, 34, MouseButton::None},  {K::Down, 13, 34, MouseButton::Left},
      {K::Up, 300, -4, MouseButton::Left},   {K::Down, 1, 2, MouseButton::Right},
      {K::Leave, 0, 0, MouseButton::None}};
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [kind, x, y, button] = expected[i];
    EXPECT_EQ(events[i].kind, kind) << i;
    EXPECT_EQ(events[i].X, x) << i;
    EXPECT_EQ(events[i].Y, y) << i;
    EXPECT_EQ(events[i].button, button) << i;
  }
  ::ReleaseCapture();
}

TEST(RoutingTest, TheCloseCommandGoesToTheHandlerWhichKeepsTheWindow) {
  Layers layers;
  int closes = 0;
  layers.background.SetHandlers({.Close = [&] { ++closes; }});
  ::SendMessageW(layers.background.Handle(), WM_CLOSE, 0, 0);
  // With a handler set, WM_CLOSE only calls it; destroying the window is left to the handler.
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(::IsWindow(layers.background.Handle()));
}

TEST(RoutingTest, WithoutACloseHandlerTheCommandDestroysTheWindow) {
  LayeredWindow window("Closing", 20, 20);
  // A copy is kept because the window object's own handle is null once the window is destroyed.
  const HWND hwnd = window.Handle();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(window.Handle(), nullptr);
}

TEST(RoutingTest, MinimisingTheBackgroundHidesTheForegroundAndRestoringShowsIt) {
  Layers layers;
  layers.background.Minimize();
  PumpMessages();
  EXPECT_TRUE(::IsIconic(layers.background.Handle()));
  // No handler is set here: the system itself hides owned windows when their owner is minimised
  // and shows them again on restore.
  EXPECT_FALSE(layers.foreground.Visible());
  layers.background.Restore();
  PumpMessages();
  EXPECT_FALSE(::IsIconic(layers.background.Handle()));
  EXPECT_TRUE(layers.foreground.Visible());
}

}  // namespace
}  // namespace win32window
