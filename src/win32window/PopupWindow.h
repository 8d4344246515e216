// A top-level popup window (no frame, not resizable) that routes its messages to handlers of
// plain values: the two layers of the launcher's window are both made of it.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "form/Messages.h"
#include "win32window/Geometry.h"

namespace win32window {

// A message as the form's Dispatch takes it.
using TMessage = form::TMessage;

enum class MouseButton { None, Left, Right, Middle };

// A pointer event in client coordinates. Enter comes before the first Move over the window, Leave
// once the pointer has left it; between a Down and its Up the window keeps the pointer (an Up
// outside the window still arrives).
struct MouseEvent {
  enum class Kind { Enter, Move, Leave, Down, Up };
  Kind kind = Kind::Move;
  int X = 0;
  int Y = 0;
  MouseButton button = MouseButton::None;
};

struct WindowHandlers {
  // WM_NCHITTEST (LParam: the pointer's screen position) and WM_MOVE (LParam: the client area's
  // new top-left corner). Returns true when it answered: the message's Result is then the answer
  // (HTCAPTION makes a press drag the window); false leaves the message to the system.
  std::function<bool(TMessage&)> Dispatch;
  std::function<void(const MouseEvent&)> Mouse;
  // WM_CLOSE (the system's close command); without a handler the window is destroyed.
  std::function<void()> Close;
};

class PopupWindow {
 public:
  virtual ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  // Null once the window has been destroyed (by the system's close command without a handler).
  HWND Handle() const { return hwnd_; }
  void SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

  void Show();
  void Hide();
  bool Visible() const;
  // Minimises the window (an owner hides the windows it owns with it) and restores it.
  void Minimize();
  void Restore();
  void SetEnabled(bool enabled);
  bool Enabled() const;

  // Moves the window's top-left corner to (x, y) on the screen, keeping its size and place in the
  // stacking order and without activating it: how one layer follows the other.
  void MoveTo(int x, int y);
  // The window's rectangle on the screen; none when the system cannot tell it.
  std::optional<Rect> ScreenRect() const;

 protected:
  // Creates the window hidden, centred on the primary monitor's work area. Raises
  // platform::Exception when it cannot be created.
  PopupWindow(DWORD extendedStyle, HWND owner, const std::string& title, int width, int height);

  // A subclass's own messages; returns none to go on with the shared routing.
  virtual std::optional<LRESULT> OwnMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam);
  bool Deliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void DeliverMouse(MouseEvent::Kind kind, LPARAM lParam, MouseButton button);

  HWND hwnd_ = nullptr;
  WindowHandlers handlers_;
  bool tracking_ = false;
};

}  // namespace win32window
