// Readable test failure output for Qt texts.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

#include "platform/MessageBox.h"

namespace platform {
inline void PrintTo(const MessageRecord& r, std::ostream* out) {
  *out << "{text \"" << r.text.toStdString() << "\", caption \"" << r.caption.toStdString()
       << "\", icon " << static_cast<int>(r.icon) << "}";
}
}  // namespace platform
