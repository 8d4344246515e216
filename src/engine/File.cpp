#include "engine/File.h"

#include "platform/Exception.h"
#include "platform/MessageBox.h"

namespace engine {

namespace {

int HexValue(char c) {
  if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void InvalidHash(std::string_view text) {
  throw platform::Exception(
      QStringLiteral("Invalid hash: ") +
      String::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

// Decodes 32 hexadecimal digits from the start of `text` into `hash`; false on any bad digit.
bool DecodeHash(std::string_view text, Digest& hash) {
  if (text.size() < 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    hash[i] = static_cast<uint8_t>(16 * high + low);
  }
  return true;
}

// The warning shows the start of the input and its length, never the whole of it: an input can be
// as large as the document it came from.
void WarnTooLong(const String& start, qsizetype length, const char* unit) {
  // One pass over the pattern, so a "%" in the input is not taken for a placeholder.
  platform::MessageBox(QStringLiteral("Too long: \"%1...\" (%2 %3)")
                           .arg(start, QString::number(length), QString::fromLatin1(unit)),
                       QStringLiteral("Warning"), platform::MessageIcon::Warning);
}

// The length of the longest start of `bytes` that is at most `limit` bytes and does not end
// inside a character.
size_t Utf8Prefix(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(bytes[end]) & 0xC0) == 0x80) --end;
  return end;
}

String FromUtf8(std::string_view bytes) {
  return String::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

File::File(bool critical, bool once, const String& path, std::string_view hashText, int64_t size,
           double timestamp)
    : Critical(critical), Once(once), Path(path), Size(size), Timestamp(timestamp) {
  if (!DecodeHash(hashText, Hash)) InvalidHash(hashText);
}

void HashFromText(File& file, std::string_view text) {
  if (text.size() != 32 || !DecodeHash(text, file.Hash)) InvalidHash(text);
}

String Utf8ToWide(std::string_view bytes) {
  constexpr qsizetype kMax = kConversionBufferUnits - 1;
  // A UTF-16 unit takes at most three bytes of UTF-8, so this start of the input converts to more
  // units than fit whenever the input is longer; the rest of it is never copied.
  constexpr size_t kEnoughBytes = kConversionBufferUnits * 3 + 3;
  String text = FromUtf8(bytes.substr(0, Utf8Prefix(bytes, kEnoughBytes)));
  if (text.size() <= kMax) return text;
  text.truncate(kMax);
  if (text.back().isHighSurrogate()) text.chop(1);
  WarnTooLong(Utf8Start(bytes), static_cast<qsizetype>(bytes.size()), "bytes");
  return text;
}

String Utf8Start(std::string_view bytes) {
  return FromUtf8(bytes.substr(0, Utf8Prefix(bytes, kTooLongShownUnits)));
}

std::string WideToUtf8(const String& text) {
  constexpr qsizetype kMax = kConversionBufferUnits - 1;
  // Every unit takes at least one byte, so one unit more than fits is enough to tell.
  const QByteArray bytes = text.left(kMax + 1).toUtf8();
  if (bytes.size() <= kMax) return bytes.toStdString();
  const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
  String start = text.left(kTooLongShownUnits);
  if (start.size() == kTooLongShownUnits && start.back().isHighSurrogate()) start.chop(1);
  WarnTooLong(start, text.size(), "characters");
  return std::string(view.substr(0, Utf8Prefix(view, kMax)));
}

}  // namespace engine
