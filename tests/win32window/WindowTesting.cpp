/*
 * Runs the calling thread's message loop for a limited time, and copies a window's client area or
 * a piece of the screen into a Dib whose words go back to the caller without their top byte.
 */
#include "WindowTesting.h"

#include "win32window/Dib.h"

namespace win32window::testing {

namespace {

std::vector<uint32_t> WithoutAlpha(const Dib& dib) {
  std::vector<uint32_t> words(dib.Words(),
                              dib.Words() + static_cast<size_t>(dib.Width()) * dib.Height());
  // GDI does not maintain the top byte reliably, so only colour is kept: 0xFF102030 becomes
  // 0x00102030.
  for (uint32_t& w : words) w &= 0x00FFFFFFu;
  return words;
}

}  // namespace

void PumpMessages(int milliseconds) {
  const ULONGLONG until = ::GetTickCount64() + milliseconds;
  MSG msg;
  // The condition comes last, so queued messages are handled once even for a duration of 0.
  do {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  } while (::GetTickCount64() < until);
}

std::vector<uint32_t> PrintedClient(HWND window, int width, int height) {
  const Dib dib(width, height);
  ::PrintWindow(window, dib.Context(), PW_CLIENTONLY);
  ::GdiFlush();
  // The flush completes batched GDI drawing before the Dib's memory is read directly.
  return WithoutAlpha(dib);
}

std::vector<uint32_t> ScreenPixels(int left, int top, int width, int height) {
  const Dib dib(width, height);
  HDC screen = ::GetDC(nullptr);
  // CAPTUREBLT makes the copy include layered windows.
  const bool copied = screen && ::BitBlt(dib.Context(), 0, 0, width, height, screen, left, top,
                                         SRCCOPY | CAPTUREBLT);
  if (screen) ::ReleaseDC(nullptr, screen);
  ::GdiFlush();
  return copied ? WithoutAlpha(dib) : std::vector<uint32_t>();
}

}  // namespace win32window::testing
