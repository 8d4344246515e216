// The background layer: a popup window with a taskbar button of its own that shows a picture with
// per-pixel alpha (a layered window updated through UpdateLayeredWindow).
#pragma once

#include <functional>

#include "win32window/PopupWindow.h"

namespace win32window {

class LayeredWindow : public PopupWindow {
 public:
  // Created hidden, width x height, centred on the screen. Raises platform::Exception when it
  // cannot be created.
  LayeredWindow(const std::string& title, int width, int height);

  // Shows `premultiplied` (each colour already multiplied by its alpha, as layered windows take
  // it) as the window's whole content and makes the window the picture's size, keeping its
  // top-left corner. The picture is copied. Raises platform::Exception for an empty picture;
  // returns false when the system refuses it (the window keeps what it showed).
  bool SetPicture(PictureView premultiplied);
  bool SetPicture(const platform::Pixels& premultiplied) {
    return SetPicture(ViewOf(premultiplied));
  }

  // The system's UpdateLayeredWindow as SetPicture calls it; replaceable for tests.
  static std::function<BOOL(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD)>
      UpdateLayeredWindowCall;
};

}  // namespace win32window
