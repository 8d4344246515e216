// Locale-aware comparison of texts.
#pragma once

#include "platform/String.h"

namespace platform {

// Compares under the user's locale, ignoring case: < 0, 0 or > 0.
int CompareUserLocaleIgnoreCase(const String& a, const String& b);

}  // namespace platform
