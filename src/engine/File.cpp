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

void WarnTooLong(const String& input) {
  platform::MessageBox(QStringLiteral("Too long: \"") + input + u'"', QStringLiteral("Warning"),
                       platform::MessageIcon::Warning);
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
  String text = String::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  constexpr qsizetype kMax = kConversionBufferUnits - 1;
  if (text.size() >= kMax + 1) {
    String cut = text.left(kMax);
    if (cut.back().isHighSurrogate()) cut.chop(1);
    WarnTooLong(text);
    return cut;
  }
  return text;
}

std::string WideToUtf8(const String& text) {
  QByteArray bytes = text.toUtf8();
  constexpr qsizetype kMax = kConversionBufferUnits - 1;
  if (bytes.size() >= kMax + 1) {
    qsizetype end = kMax;
    // Cut before a character's continuation bytes, so the result stays valid UTF-8.
    while (end > 0 && (static_cast<uint8_t>(bytes[end]) & 0xC0) == 0x80) --end;
    WarnTooLong(text);
    return std::string(bytes.constData(), static_cast<size_t>(end));
  }
  return bytes.toStdString();
}

}  // namespace engine
