// Readable test failure output for recorded message boxes.
#pragma once

#include <ostream>

#include "platform/MessageBox.h"

namespace platform {
inline void PrintTo(const MessageRecord& r, std::ostream* out) {
  *out << "{text \"" << r.text << "\", caption \"" << r.caption << "\", icon "
       << static_cast<int>(r.icon) << "}";
}
}  // namespace platform
