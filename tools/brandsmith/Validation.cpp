#include "brandsmith/Validation.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "config/SettingsFormat.h"

namespace brandsmith {

namespace {

bool HasControlCharacter(const String& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

String Quoted(const String& text) {
  return u'"' + text + u'"';
}

String WebAddressProblem(const String& what, const String& address) {
  const QUrl url(address, QUrl::StrictMode);
  const String scheme = url.scheme().toLower();
  if (address.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https") ||
      url.host().isEmpty()) {
    return QStringLiteral("the %1 must be an http:// or https:// address with a host, not %2")
        .arg(what, Quoted(address));
  }
  return {};
}

}  // namespace

String ServerAddressProblem(const String& address) {
  const String what = QStringLiteral("server address");
  if (String problem = WebAddressProblem(what, address); !problem.isEmpty()) return problem;
  const QUrl url(address, QUrl::StrictMode);
  if (url.hasQuery() || url.hasFragment()) {
    return QStringLiteral("the server address must not carry a query or fragment: %1")
        .arg(Quoted(address));
  }
  if (!address.endsWith(u'/')) {
    return QStringLiteral("the server address must end with \"/\": %1").arg(Quoted(address));
  }
  return {};
}

String NewsAddressProblem(const String& address) {
  return WebAddressProblem(QStringLiteral("news address"), address);
}

String ShortcutNameProblem(const String& name, bool skipShortcut) {
  if (name.isEmpty()) {
    return skipShortcut ? String()
                        : QStringLiteral(
                              "the shortcut name is empty (give --shortcut NAME, or "
                              "--no-shortcut)");
  }
  if (name.contains(u'/') || name.contains(u'\\')) {
    return QStringLiteral("the shortcut name must be a file name, without \"/\" or \"\\\": %1")
        .arg(Quoted(name));
  }
  if (HasControlCharacter(name)) {
    return QStringLiteral("the shortcut name contains a control character");
  }
  return {};
}

String FieldLengthProblem(const String& what, const String& text) {
  if (text.size() <= config::kMaxFieldLength) return {};
  return QStringLiteral("the %1 is too long: %2 UTF-16 code units, at most %3")
      .arg(what)
      .arg(text.size())
      .arg(config::kMaxFieldLength);
}

String NormalizedGamePath(const String& path, String* problem) {
  const auto refuse = [&](const String& why) {
    *problem = QStringLiteral("the game path %1 %2").arg(Quoted(path), why);
    return String();
  };
  if (path.isEmpty()) return refuse(QStringLiteral("is empty"));
  if (HasControlCharacter(path)) return refuse(QStringLiteral("contains a control character"));
  if (path.startsWith(u'/') || path.startsWith(u'\\')) {
    return refuse(QStringLiteral("must be relative to the launcher's folder, not rooted"));
  }
  if (path.contains(u':')) return refuse(QStringLiteral("must not name a drive (no \":\")"));
  if (path.endsWith(u'/') || path.endsWith(u'\\')) {
    return refuse(QStringLiteral("names a folder, not a program"));
  }
  QStringList parts;
  for (const String& part : path.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
    if (part == u"..") {
      return refuse(QStringLiteral("must stay inside the launcher's folder (no \"..\")"));
    }
    if (!part.isEmpty() && part != u".") parts.append(part);
  }
  if (parts.isEmpty()) return refuse(QStringLiteral("names no program"));
  problem->clear();
  return parts.join(u'\\');
}

bool HasPngSignature(std::string_view bytes) {
  return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

bool HasFontSignature(std::string_view bytes) {
  return bytes.starts_with(std::string_view("\0\1\0\0", 4)) || bytes.starts_with("OTTO") ||
         bytes.starts_with("true");
}

}  // namespace brandsmith
