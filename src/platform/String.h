// The framework's text type: UTF-16 text in memory.
#pragma once

#include <QString>

namespace platform {

using String = QString;

}  // namespace platform
