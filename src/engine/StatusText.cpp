#include "engine/StatusText.h"

namespace engine {

namespace {

const String kPlaceholder = QStringLiteral("%s");

}  // namespace

String WithParameter(const String& text, const String& parameter) {
  const qsizetype at = text.indexOf(kPlaceholder);
  if (at < 0) return text + parameter;
  return text.left(at) + parameter + text.mid(at + kPlaceholder.size());
}

String ParameterOf(const String& caption, const String& text) {
  const qsizetype at = text.indexOf(kPlaceholder);
  const String before = at < 0 ? text : text.left(at);
  const String after = at < 0 ? String() : text.mid(at + kPlaceholder.size());
  if (!caption.startsWith(before) || !caption.endsWith(after) ||
      caption.size() < before.size() + after.size()) {
    return caption;
  }
  return caption.mid(before.size(), caption.size() - before.size() - after.size());
}

}  // namespace engine
