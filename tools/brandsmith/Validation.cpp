#include "brandsmith/Validation.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <limits>
#include <optional>

#include "config/SettingsFormat.h"

namespace brandsmith {

namespace {

// The sfnt container: a table directory at offset 12, 16 bytes a table; the naming table's
// records, 12 bytes each, at offset 6 of it.
constexpr size_t kTableDirectoryStart = 12;
constexpr size_t kTableRecordSize = 16;
constexpr size_t kNameRecordStart = 6;
constexpr size_t kNameRecordSize = 12;
constexpr uint16_t kFamilyNameId = 1;
constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kWindowsEnglishUs = 0x0409;

uint16_t BigEndian16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(BigEndian16(bytes, at)) << 16 | BigEndian16(bytes, at + 2);
}

// The naming table's bytes, or nothing when the font has none that fits.
std::string_view NameTable(std::string_view font) {
  if (font.size() < kTableDirectoryStart) return {};
  const size_t tables = BigEndian16(font, 4);
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = kTableDirectoryStart + i * kTableRecordSize;
    if (record + kTableRecordSize > font.size()) return {};
    if (font.substr(record, 4) != "name") continue;
    const size_t offset = BigEndian32(font, record + 8);
    const size_t length = BigEndian32(font, record + 12);
    if (offset > font.size() || length > font.size() - offset) return {};
    return font.substr(offset, length);
  }
  return {};
}

// How much a family record is preferred (lower is better); nothing for a record not taken.
std::optional<int> FamilyRank(uint16_t platform, uint16_t encoding, uint16_t language) {
  if (platform == kPlatformWindows && (encoding == 1 || encoding == 10)) {
    return language == kWindowsEnglishUs ? 0 : 1;
  }
  if (platform == kPlatformUnicode) return 2;
  if (platform == kPlatformMacintosh && encoding == 0) return language == 0 ? 3 : 4;
  return std::nullopt;
}

String DecodeName(std::string_view text, uint16_t platform) {
  if (platform == kPlatformMacintosh) return String::fromLatin1(text.data(), text.size());
  String name;
  for (size_t i = 0; i + 1 < text.size(); i += 2) name += QChar(BigEndian16(text, i));
  return name;
}

bool HasControlCharacter(const String& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

String Quoted(const String& text) {
  return u'"' + text + u'"';
}

}  // namespace

String WebPageAddressProblem(const String& what, const String& address) {
  const QUrl url(address, QUrl::StrictMode);
  const String scheme = url.scheme().toLower();
  if (address.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https") ||
      url.host().isEmpty()) {
    return QStringLiteral("the %1 must be an http:// or https:// address with a host, not %2")
        .arg(what, Quoted(address));
  }
  return {};
}

String ServerAddressProblem(const String& address) {
  const String what = QStringLiteral("server address");
  if (String problem = WebPageAddressProblem(what, address); !problem.isEmpty()) return problem;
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
  return WebPageAddressProblem(QStringLiteral("news address"), address);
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
  if (static_cast<size_t>(text.size()) <= config::kMaxFieldLength) return {};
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

String FontFamilyName(std::string_view bytes) {
  const std::string_view table = NameTable(bytes);
  if (table.size() < kNameRecordStart) return {};
  const size_t count = BigEndian16(table, 2);
  const size_t strings = BigEndian16(table, 4);
  String best;
  int best_rank = std::numeric_limits<int>::max();
  for (size_t i = 0; i < count; ++i) {
    const size_t record = kNameRecordStart + i * kNameRecordSize;
    if (record + kNameRecordSize > table.size()) break;
    const uint16_t platform = BigEndian16(table, record);
    const auto rank =
        FamilyRank(platform, BigEndian16(table, record + 2), BigEndian16(table, record + 4));
    if (BigEndian16(table, record + 6) != kFamilyNameId || !rank || *rank >= best_rank) continue;
    const size_t length = BigEndian16(table, record + 8);
    const size_t offset = strings + BigEndian16(table, record + 10);
    if (offset > table.size() || length > table.size() - offset) continue;
    const String name = DecodeName(table.substr(offset, length), platform).trimmed();
    if (name.isEmpty() || HasControlCharacter(name)) continue;
    best = name;
    best_rank = *rank;
  }
  return best;
}

}  // namespace brandsmith
