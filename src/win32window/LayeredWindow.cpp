/*
 * Shows a premultiplied picture on a layered popup: the pixels are copied into a temporary Dib,
 * whose device context goes to the system through a replaceable function object.
 */
#include "win32window/LayeredWindow.h"

#include <algorithm>

#include "platform/Exception.h"
#include "win32window/Dib.h"

namespace win32window {

LayeredWindow::LayeredWindow(const std::string& title, int width, int height)
    : PopupWindow(WS_EX_LAYERED | WS_EX_APPWINDOW, nullptr, title, width, height) {}

std::function<BOOL(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD)>
    LayeredWindow::UpdateLayeredWindowCall = &::UpdateLayeredWindow;

bool LayeredWindow::SetPicture(PictureView premultiplied) {
  if (premultiplied.Empty()) throw platform::Exception("The background picture is empty");
  const Dib dib(premultiplied.Width, premultiplied.Height);
  // Multiplied as size_t, so a large picture's word count does not overflow int.
  std::copy_n(premultiplied.Words, static_cast<size_t>(premultiplied.Width) * premultiplied.Height,
              dib.Words());
  SIZE size{premultiplied.Width, premultiplied.Height};
  POINT origin{0, 0};
  // A constant alpha of 255 adds no fading, which leaves the picture's own alpha to decide.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindowCall(Handle(), nullptr, nullptr, &size, dib.Context(), &origin, 0,
                                 &blend, ULW_ALPHA);
}

}  // namespace win32window
