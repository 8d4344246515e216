// Helpers of the Win32 window tests: pumping this thread's messages and reading pixels back.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <vector>

namespace win32window::testing {

// Handles this thread's queued messages until none is left, for `milliseconds` at least.
void PumpMessages(int milliseconds = 50);

// The window's client area as PrintWindow paints it, 0x00RRGGBB words row by row.
std::vector<uint32_t> PrintedClient(HWND window, int width, int height);

// A rectangle of the screen as the display shows it, 0x00RRGGBB words row by row; empty when the
// screen cannot be read.
std::vector<uint32_t> ScreenPixels(int left, int top, int width, int height);

}  // namespace win32window::testing
