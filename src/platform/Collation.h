// Comparison of texts the way the user's locale orders them, ignoring case.
#pragma once

#include <string>

#include "platform/String.h"

namespace platform {

// Compares under the user's locale, ignoring case: < 0, 0 or > 0.
int CompareUserLocaleIgnoreCase(const String& a, const String& b);

// Bytes whose order is the order CompareUserLocaleIgnoreCase gives their texts: two keys compare
// (as unsigned bytes) as their texts do. Ordering many texts is faster by keys made once each.
// The empty text has the empty key, which sorts before every other.
std::string UserLocaleSortKey(const String& text);

}  // namespace platform
