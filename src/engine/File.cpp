#include "engine/File.h"

#include <utility>

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace engine {

namespace {

constexpr std::array<int8_t, 256> kHexDigitValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) values['a' + i] = values['A' + i] = static_cast<int8_t>(10 + i);
  return values;
}();

// The digit's value, -1 for a character that is not a hexadecimal digit.
int HexValue(char c) {
  return kHexDigitValues[static_cast<unsigned char>(c)];
}

[[noreturn]] void InvalidHash(std::string_view text) {
  throw platform::Exception(std::string("Invalid hash: ") + platform::ValidUtf8(text));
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
void WarnTooLong(const String& start, size_t length, const char* unit) {
  // One pass over the pattern, so a "%" in the input is not taken for a placeholder.
  platform::MessageBox(platform::Format("Too long: \"%1...\" (%2 %3)", start, length, unit),
                       std::string("Warning"), platform::MessageIcon::Warning);
}

// The length of the longest start of `bytes` that is at most `limit` bytes and does not end
// inside a character.
size_t Utf8Prefix(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(bytes[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

File::File(bool critical, bool once, String path, std::string_view hashText, int64_t size,
           double timestamp)
    : Critical(critical), Once(once), Path(std::move(path)), Size(size), Timestamp(timestamp) {
  if (!DecodeHash(hashText, Hash)) InvalidHash(hashText);
}

void HashFromText(File& file, std::string_view text) {
  if (text.size() != 32 || !DecodeHash(text, file.Hash)) InvalidHash(text);
}

bool DecimalCount(std::string_view text, int64_t& count) {
  constexpr size_t kMaxDigits = 18;
  if (text.empty() || text.size() > kMaxDigits) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  count = value;
  return true;
}

String Utf8ToWide(std::string_view bytes) {
  constexpr size_t kMax = kConversionBufferUnits - 1;
  if (bytes.size() <= kMax && platform::IsAscii(bytes)) return String(bytes);
  // A UTF-16 unit takes at most three bytes of UTF-8, so this start of the input converts to more
  // units than fit whenever the input is longer; the rest of it is never copied.
  constexpr size_t kEnoughBytes = kConversionBufferUnits * 3 + 3;
  const String text = platform::ValidUtf8(bytes.substr(0, Utf8Prefix(bytes, kEnoughBytes)));
  const std::string_view kept = platform::Utf16Prefix(text, kMax);
  if (kept.size() == text.size()) return text;
  WarnTooLong(Utf8Start(bytes), bytes.size(), "bytes");
  return String(kept);
}

String Utf8Start(std::string_view bytes) {
  return platform::ValidUtf8(bytes.substr(0, Utf8Prefix(bytes, kTooLongShownUnits)));
}

std::string WideToUtf8(const String& text) {
  constexpr size_t kMax = kConversionBufferUnits - 1;
  if (text.size() <= kMax) return text;
  // The warning counts the text in UTF-16 units, as the list's text limits do.
  const String start(platform::Utf16Prefix(text, kTooLongShownUnits));
  WarnTooLong(start, platform::Utf16Length(text), "characters");
  return text.substr(0, Utf8Prefix(text, kMax));
}

}  // namespace engine
