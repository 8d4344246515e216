// The framework's text type: UTF-8 in a std::string. Text helpers are in platform/Text.h.
#pragma once

#include <string>

namespace platform {

using String = std::string;

}  // namespace platform
