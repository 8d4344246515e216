// A language's font entry in the string table: "resource|face", the data resource that carries
// the font file and the face name the labels use.
#pragma once

#include <string>

namespace form {

// The resource name is the text before the first "|" (empty without one), the face the text after
// it (all of it without one).
inline std::string FontResourceName(const std::string& entry) {
  const size_t bar = entry.find('|');
  return bar == std::string::npos ? std::string() : entry.substr(0, bar);
}
inline std::string FontFaceName(const std::string& entry) {
  const size_t bar = entry.find('|');
  return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

// The string-table bases of the languages' entries: 0, 100, 200, ... up to the first empty one.
constexpr int kLanguageStep = 100;

}  // namespace form
