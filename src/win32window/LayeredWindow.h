// The background layer: a popup window with a taskbar button of its own that shows a picture with
// per-pixel alpha (a layered window updated through UpdateLayeredWindow).
#pragma once

#include "win32window/PopupWindow.h"

namespace win32window {

class LayeredWindow : public PopupWindow {
 public:
  // Created hidden, width x height, centred on the screen. Raises platform::Exception when it
  // cannot be created.
  LayeredWindow(const std::string& title, int width, int height);

  // Shows `premultiplied` (each colour already multiplied by its alpha, as layered windows take
  // it) as the window's whole content and makes the window the picture's size, keeping its
  // top-left corner. The picture is copied. Raises platform::Exception for an empty picture or
  // when the system refuses it.
  void SetPicture(PictureView premultiplied);
  void SetPicture(const platform::Pixels& premultiplied) { SetPicture(ViewOf(premultiplied)); }
};

}  // namespace win32window
