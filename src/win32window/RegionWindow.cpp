#include "win32window/RegionWindow.h"

#include <algorithm>
#include <span>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "win32window/Dib.h"

namespace win32window {

namespace {

// The union of the rectangles, merged pairwise so that a long list of small cut-out pieces costs
// n log n region operations rather than n growing ones.
HRGN UnionOf(std::span<const Rect> rectangles) {
  if (rectangles.empty()) return ::CreateRectRgn(0, 0, 0, 0);
  if (rectangles.size() == 1) {
    const Rect& r = rectangles.front();
    return r.Empty() ? ::CreateRectRgn(0, 0, 0, 0)
                     : ::CreateRectRgn(r.Left, r.Top, r.Left + r.Width, r.Top + r.Height);
  }
  const size_t half = rectangles.size() / 2;
  HRGN first = UnionOf(rectangles.first(half));
  HRGN second = UnionOf(rectangles.subspan(half));
  ::CombineRgn(first, first, second, RGN_OR);
  ::DeleteObject(second);
  return first;
}

}  // namespace

std::function<int(HWND, HRGN, BOOL)> RegionWindow::SetWindowRgnCall = &::SetWindowRgn;

RegionWindow::RegionWindow(HWND owner, const std::string& title, int width, int height,
                           uint32_t colourKey)
    : PopupWindow(WS_EX_LAYERED, owner, title, width, height), colourKey_(colourKey) {
  if (!::SetLayeredWindowAttributes(Handle(), ColourRef(colourKey), 0, LWA_COLORKEY))
    throw platform::Exception(
        platform::Format("SetLayeredWindowAttributes failed (error %1)", ::GetLastError()));
}

RegionWindow::~RegionWindow() {
  if (region_) ::DeleteObject(region_);
}

bool RegionWindow::SetRegion(const std::vector<Rect>& rectangles) {
  HRGN region = UnionOf(rectangles);
  if (!region_) region_ = ::CreateRectRgn(0, 0, 0, 0);
  ::CombineRgn(region_, region, nullptr, RGN_COPY);
  // From here the window owns the region.
  if (SetWindowRgnCall(Handle(), region, TRUE)) return true;
  ::DeleteObject(region);
  return false;
}

void RegionWindow::SetPicture(PictureView picture) {
  picture_ = picture;
  ::InvalidateRect(Handle(), nullptr, FALSE);
}

void RegionWindow::Repaint(const Rect& area) {
  const RECT r{area.Left, area.Top, area.Left + area.Width, area.Top + area.Height};
  ::RedrawWindow(Handle(), &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void RegionWindow::Show() {
  if (shown_) return PopupWindow::Show();
  shown_ = true;
  const HWND hwnd = Handle();
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  const bool hasRegion = ::GetWindowRgn(hwnd, region) != ERROR;
  if (hasRegion) SetWindowRgnCall(hwnd, nullptr, FALSE);
  ::SetLayeredWindowAttributes(hwnd, ColourRef(colourKey_), 0, LWA_COLORKEY | LWA_ALPHA);
  PopupWindow::Show();
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // From here the window owns the region again.
  if (!hasRegion || !SetWindowRgnCall(hwnd, region, TRUE)) ::DeleteObject(region);
  ::SetLayeredWindowAttributes(hwnd, ColourRef(colourKey_), 0, LWA_COLORKEY);
}

std::optional<LRESULT> RegionWindow::OwnMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(Handle(), &ps);
      Paint(dc, ps.rcPaint);
      ::EndPaint(Handle(), &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client{};
      ::GetClientRect(Handle(), &client);
      Paint(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    default:
      return std::nullopt;
  }
}

void RegionWindow::Paint(HDC dc, const RECT& area) const {
  HBRUSH key = ::CreateSolidBrush(ColourRef(colourKey_));
  ::FillRect(dc, &area, key);
  ::DeleteObject(key);
  if (picture_.Empty()) return;
  const int left = std::max<int>(area.left, 0);
  const int top = std::max<int>(area.top, 0);
  const int right = std::min<int>(area.right, picture_.Width);
  const int bottom = std::min<int>(area.bottom, picture_.Height);
  if (left >= right || top >= bottom) return;
  // Outside the region every pixel keeps the key (see Show).
  const int saved = ::SaveDC(dc);
  if (region_) ::ExtSelectClipRgn(dc, region_, RGN_AND);
  // The rows from `top` down as a picture of their own: source rows of a top-down picture other
  // than from its first are not counted the same way by every system.
  const BITMAPINFO info = TopDownInfo(picture_.Width, bottom - top);
  ::SetDIBitsToDevice(dc, left, top, right - left, bottom - top, left, 0, 0, bottom - top,
                      picture_.Words + static_cast<size_t>(top) * picture_.Width, &info,
                      DIB_RGB_COLORS);
  ::RestoreDC(dc, saved);
}

}  // namespace win32window
