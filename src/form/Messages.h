// The two window messages the form handles itself, as each window delivers them from its own
// events (the Qt window from Qt's, a Win32 window from the system's own messages).
#pragma once

#include <cstdint>

namespace form {

// The system's values, under names of their own: the system header defines its names as macros,
// and a Win32 window includes both.
constexpr unsigned WmMove = 3;
constexpr unsigned WmNcHitTest = 0x84;

// Hit-test answers.
constexpr intptr_t HtNowhere = 0;
constexpr intptr_t HtClient = 1;
constexpr intptr_t HtCaption = 2;

struct TMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

// A point as two signed 16-bit values: x in the low word, y in the high word.
inline intptr_t PointToLParam(int x, int y) {
  return static_cast<intptr_t>(static_cast<uint16_t>(x) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
inline int LParamX(intptr_t lParam) {
  return static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF));
}
inline int LParamY(intptr_t lParam) {
  return static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
}

}  // namespace form
