// Comparison of texts the way the user's locale orders them, ignoring case.
#pragma once

#include <string>
#include <vector>

#include "platform/String.h"

namespace platform {

// Compares under the user's locale, ignoring case: < 0, 0 or > 0.
int CompareUserLocaleIgnoreCase(const String& a, const String& b);

// Bytes whose order is the order CompareUserLocaleIgnoreCase gives their texts: two keys compare
// (as unsigned bytes) as their texts do. Ordering many texts is faster by keys made once each.
// The empty text has the empty key, which sorts before every other.
std::string UserLocaleSortKey(const String& text);

// The ways launchers take two different names for one file, whatever their user's locale.
enum class NameRule {
  Collation,          // the Unicode root collation ignoring case (and width, ligatures, composed
                      // or decomposed accents, invisible characters)
  DanishCollation,    // the Danish collation ignoring case ("aa" is "å")
  WindowsIgnoreCase,  // Windows' comparison ignoring case ("ß" is "ss", "æ" is "ae")
};

struct NameKey {
  NameRule rule;
  std::string key;
};

// The text's key under each rule this system can make: two texts with equal keys under a rule are
// one name to a launcher that compares by that rule. Unlike the user-locale comparison above, the
// keys are the same under every locale the tool runs in.
std::vector<NameKey> NameEqualityKeys(const String& text);

}  // namespace platform
