/*
 * Puts a parameter into a status text and takes it out again, both by splitting the text at its
 * first "%s".
 */
#include "engine/StatusText.h"

#include <string_view>

namespace engine {

namespace {

constexpr std::string_view kPlaceholder = "%s";

}  // namespace

String WithParameter(const String& text, const String& parameter) {
  const size_t at = text.find(kPlaceholder);
  if (at == String::npos) return text + parameter;
  return text.substr(0, at) + parameter + text.substr(at + kPlaceholder.size());
}

String ParameterOf(const String& caption, const String& text) {
  const size_t at = text.find(kPlaceholder);
  const String before = at == String::npos ? text : text.substr(0, at);
  const String after = at == String::npos ? String() : text.substr(at + kPlaceholder.size());
  // The length check catches overlapping parts: with "aa%sa" the caption "aa" passes both other
  // tests, yet 2 - 2 - 1 would wrap below.
  if (!caption.starts_with(before) || !caption.ends_with(after) ||
      caption.size() < before.size() + after.size()) {
    return caption;
  }
  return caption.substr(before.size(), caption.size() - before.size() - after.size());
}

}  // namespace engine
