// The foreground layer: a popup window owned by another (it stays above its owner and has no
// taskbar button of its own), cut down to a region made of rectangles, with a colour key: pixels
// of exactly that colour are transparent to the eye and to the pointer. It paints a 32-bit picture
// that its owner composes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32window/PopupWindow.h"

namespace win32window {

class RegionWindow : public PopupWindow {
 public:
  ~RegionWindow() override;

  // Created hidden, width x height, centred on the screen, owned by `owner`. `colourKey` is
  // 0xRRGGBB. Raises platform::Exception when the window cannot be created.
  RegionWindow(HWND owner, const std::string& title, int width, int height, uint32_t colourKey);

  // The window's region: the union of `rectangles` (client coordinates); an empty list leaves
  // nothing of the window. The window is redrawn. Returns false when the system refuses the
  // region: the picture is still painted within it only, the colour key elsewhere.
  bool SetRegion(const std::vector<Rect>& rectangles);

  // The picture the window shows from its top-left corner; the caller keeps it alive and
  // unchanged while the window may paint, and calls Repaint after changing it. Where the picture
  // does not reach, the window shows the colour key.
  void SetPicture(PictureView picture);
  // Paints `area` (client coordinates) again from the picture, before returning.
  void Repaint(const Rect& area);

  // Shows the window. The first time, it is painted whole while still fully transparent before
  // its region applies: Wine shows a colour-keyed window as every painted pixel that is not the
  // key, whatever its region, so every pixel outside the region is painted with the key.
  void Show();

  // The system's SetWindowRgn, through which every region reaches the window; replaceable for
  // tests.
  static std::function<int(HWND window, HRGN region, BOOL redraw)> SetWindowRgnCall;

 protected:
  std::optional<LRESULT> OwnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc, const RECT& area) const;

  uint32_t colourKey_;
  PictureView picture_;
  bool shown_ = false;
  // A copy of the region, which the picture is painted within.
  HRGN region_ = nullptr;
};

}  // namespace win32window
