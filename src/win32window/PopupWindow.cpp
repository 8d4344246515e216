/*
 * Wraps one Win32 popup window in an object and turns its messages into calls on the handlers its
 * owner sets. The static procedure finds the object through the window's user data, then offers a
 * message to the subclass hook, next to the shared handlers, and last to DefWindowProcW. hwnd_
 * ties the two lifetimes together: WM_NCCREATE sets it, and WM_NCDESTROY clears it when the window
 * goes before the object does.
 */
#include "win32window/PopupWindow.h"

#include <windowsx.h>

#include <mutex>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/windows/Wide.h"

namespace win32window {

namespace {

constexpr wchar_t kClassName[] = L"DuskhollowPopup";

// The procedure comes in as a parameter because it is a private member that this free function
// cannot name. A failed registration throws out of call_once, which leaves the flag unset, so the
// next window tries again.
void RegisterClassOnce(WNDPROC procedure) {
  static std::once_flag once;
  std::call_once(once, [procedure] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc))
      throw platform::Exception(
          platform::Format("RegisterClassEx failed (error %1)", ::GetLastError()));
  });
}

// Half of the spare space goes on either side: an 800 x 600 window in a work area of 1920 x 1040
// at (0, 0) lands at (560, 220). If the work area cannot be read, the whole primary screen stands
// in for it.
POINT CentredOnWorkArea(int width, int height) {
  RECT area{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
    area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  return {area.left + (area.right - area.left - width) / 2,
          area.top + (area.bottom - area.top - height) / 2};
}

MouseButton ButtonOf(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return MouseButton::Left;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MouseButton::Right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MouseButton::Middle;
    default:
      return MouseButton::None;
  }
}

}  // namespace

// Messages sent during creation reach this class's OwnMessage, not an override, because the
// subclass part does not exist yet. The handlers are still empty too, so those messages get the
// default treatment.
PopupWindow::PopupWindow(DWORD extendedStyle, HWND owner, const std::string& title, int width,
                         int height) {
  RegisterClassOnce(&PopupWindow::Procedure);
  const POINT at = CentredOnWorkArea(width, height);
  // The object reaches the procedure through the creation parameter, before the first message
  // that needs it. A child window (the news panel's control) paints itself: the window's own
  // painting leaves it out.
  ::CreateWindowExW(extendedStyle, kClassName, platform::os::Wide(title).c_str(),
                    WS_POPUP | WS_CLIPCHILDREN, at.x, at.y, width, height, owner, nullptr,
                    ::GetModuleHandleW(nullptr), this);
  // WM_NCCREATE filled in hwnd_ while the call above was running, so its return value is not
  // needed. When creation fails after that point, WM_NCDESTROY has already set hwnd_ back to null.
  if (!hwnd_)
    throw platform::Exception(
        platform::Format("CreateWindowEx failed (error %1)", ::GetLastError()));
}

// The object is detached first, so the messages DestroyWindow sends find no object and get default
// handling instead of reaching handlers of an object being torn down.
PopupWindow::~PopupWindow() {
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

void PopupWindow::Show() {
  ::ShowWindow(hwnd_, SW_SHOW);
}

void PopupWindow::Hide() {
  ::ShowWindow(hwnd_, SW_HIDE);
}

bool PopupWindow::Visible() const {
  return hwnd_ && ::IsWindowVisible(hwnd_);
}

void PopupWindow::Minimize() {
  ::ShowWindow(hwnd_, SW_MINIMIZE);
}

void PopupWindow::Restore() {
  ::ShowWindow(hwnd_, SW_RESTORE);
}

void PopupWindow::SetEnabled(bool enabled) {
  ::EnableWindow(hwnd_, enabled);
}

bool PopupWindow::Enabled() const {
  return hwnd_ && ::IsWindowEnabled(hwnd_);
}

void PopupWindow::MoveTo(int x, int y) {
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<Rect> PopupWindow::ScreenRect() const {
  RECT r{};
  if (!hwnd_ || !::GetWindowRect(hwnd_, &r)) return std::nullopt;
  return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::optional<LRESULT> PopupWindow::OwnMessage(UINT, WPARAM, LPARAM) {
  return std::nullopt;
}

LRESULT CALLBACK PopupWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<PopupWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<PopupWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Null is normal here: WM_GETMINMAXINFO comes before WM_NCCREATE, and the destructor detaches
  // the object before the final messages.
  if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // With the handle gone, Visible and Enabled answer false and the destructor does not destroy
    // the window a second time. The default call below must therefore use the parameter, not the
    // member.
    self->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Route(message, wParam, lParam);
}

LRESULT PopupWindow::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const std::optional<LRESULT> own = OwnMessage(message, wParam, lParam)) return *own;
  LRESULT result = 0;
  if (Deliver(message, wParam, lParam, result)) return result;
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

// True when a handler took the message and `result` is its answer.
bool PopupWindow::Deliver(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_NCHITTEST:
    case WM_MOVE: {
      if (!handlers_.Dispatch) return false;
      TMessage m;
      m.Msg = message;
      m.WParam = wParam;
      m.LParam = lParam;
      if (!handlers_.Dispatch(m)) return false;
      result = m.Result;
      return true;
    }
    case WM_SIZE:
      // Windows this one owns go and come back with it.
      if (wParam == SIZE_MINIMIZED) ::ShowOwnedPopups(hwnd_, FALSE);
      // Plain size changes also report SIZE_RESTORED. That is harmless, as this call brings back
      // just the windows the earlier call hid, not those hidden with ShowWindow.
      if (wParam == SIZE_RESTORED) ::ShowOwnedPopups(hwnd_, TRUE);
      return false;
    case WM_MOUSEMOVE:
      // A TrackMouseEvent request is spent once WM_MOUSELEAVE arrives, so it is made anew on the
      // first move after each leave. tracking_ marks that the pointer is inside and keeps later
      // moves from sending another Enter.
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        tracking_ = ::TrackMouseEvent(&track);
        DeliverMouse(MouseEvent::Kind::Enter, lParam, MouseButton::None);
      }
      DeliverMouse(MouseEvent::Kind::Move, lParam, MouseButton::None);
      return true;
    case WM_MOUSELEAVE:
      tracking_ = false;
      DeliverMouse(MouseEvent::Kind::Leave, lParam, MouseButton::None);
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      ::SetCapture(hwnd_);
      DeliverMouse(MouseEvent::Kind::Down, lParam, ButtonOf(message));
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // wParam holds the buttons still down. If left and right are pressed and left is released,
      // MK_RBUTTON is still set and the capture stays until the right button comes up too.
      if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ::ReleaseCapture();
      DeliverMouse(MouseEvent::Kind::Up, lParam, ButtonOf(message));
      return true;
    case WM_CLOSE:
      if (!handlers_.Close) return false;
      handlers_.Close();
      return true;
    default:
      return false;
  }
}

void PopupWindow::DeliverMouse(MouseEvent::Kind kind, LPARAM lParam, MouseButton button) {
  if (!handlers_.Mouse) return;
  // WM_MOUSELEAVE carries no position.
  const bool positioned = kind != MouseEvent::Kind::Leave;
  // The macros keep the sign: during a captured drag the pointer may be left of or above the
  // client area, giving negative coordinates.
  handlers_.Mouse(MouseEvent{kind, positioned ? GET_X_LPARAM(lParam) : 0,
                             positioned ? GET_Y_LPARAM(lParam) : 0, button});
}

}  // namespace win32window
