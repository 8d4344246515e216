/*
 * Converts Settings to and from the scrambled bytes of the settings resource. Decoding descrambles
 * a copy, then moves one cursor through six required fields and as many optional ones as fit;
 * encoding appends the same fields in the same order and scrambles last. Both directions take the
 * optional texts from one table, so its order is part of the stored format and new entries would
 * shift the connections field behind them.
 */
#include "config/SettingsFormat.h"

#include "platform/Text.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "config/ScrambleTable.h"

namespace config {

namespace {

bool FlagFromText(const String& text) {
  return text != std::string("0");
}

String TextFromFlag(bool flag) {
  return flag ? std::string("1") : std::string("0");
}

// The casts to uint8_t keep a signed char from spreading its sign bit: bytes 0x80 0x01 give
// 0x0180.
uint16_t ReadU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

void PutU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// The optional text fields in the order they follow field 6; the connections field follows them.
constexpr String Settings::*kOptionalTexts[] = {
    &Settings::NewsAddress,     &Settings::ListPublicKey,  &Settings::ForumAddress,
    &Settings::FacebookAddress, &Settings::WebsiteAddress, &Settings::AccountAddress,
    &Settings::DiscordAddress,
};
// Seven texts plus the connections field make 8.
constexpr size_t kOptionalFieldCount = std::size(kOptionalTexts) + 1;

// Decimal digits that fit in an int; any other text is 0, "not set".
int ConnectionsFromText(const String& text) {
  // Rejects a leading minus, which from_chars would accept. Below, "12x" gives 0 because parsing
  // stops early, and a number too large for int gives 0 through the error code.
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end ? value : 0;
}

// Zero or less becomes empty text, which lets the encoder drop the field when it is last.
String TextFromConnections(int connections) {
  return connections > 0 ? std::to_string(connections) : String();
}

std::vector<String> OptionalFieldTexts(const Settings& settings) {
  std::vector<String> texts;
  for (String Settings::*field : kOptionalTexts) texts.push_back(settings.*field);
  texts.push_back(TextFromConnections(settings.Connections));
  return texts;
}

// Sets optional field `index` (0: the news address) from its text.
void SetOptionalField(Settings& settings, size_t index, const String& text) {
  if (index < std::size(kOptionalTexts)) {
    settings.*kOptionalTexts[index] = text;
  } else {
    settings.Connections = ConnectionsFromText(text);
  }
}

}  // namespace

std::optional<String> ReadField(const char*& cursor, const char* end) {
  if (end - cursor < 2) return std::nullopt;
  const uint16_t count = ReadU16(cursor);
  // Compares in whole code units: with 7 bytes left and a count of 3, (7 - 2) / 2 is 2, so the
  // field does not fit.
  if ((end - cursor - 2) / 2 < count) return std::nullopt;
  std::u16string text(count, '\0');
  const char* units = cursor + 2;
  for (uint16_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(ReadU16(units + 2 * i));
  cursor = units + 2 * count;
  return platform::Utf16ToUtf8(text);
}

void AppendField(std::string& out, const String& text) {
  const std::u16string units = platform::Utf8ToUtf16(text);
  // Checked before the cast below, which would cut a longer count to its low 16 bits.
  assert(units.size() <= kMaxFieldLength);
  PutU16(out, static_cast<uint16_t>(units.size()));
  for (const char16_t unit : units) PutU16(out, unit);
}

bool DecodeSettings(std::string_view stored, Settings& settings) {
  std::string buffer(stored);
  ScrambleSettingsBytes(buffer);
  const char* cursor = buffer.data();
  const char* const end = buffer.data() + buffer.size();

  std::optional<String> required[6];
  for (auto& field : required) {
    field = ReadField(cursor, end);
    if (!field) return false;
  }
  // Filled apart from the caller's object, which is assigned only once everything is read.
  Settings decoded;
  decoded.ReservedText = *required[0];
  decoded.ServerAddress = *required[1];
  decoded.ShortcutName = *required[2];
  decoded.SkipShortcut = FlagFromText(*required[3]);
  decoded.ReservedFlag = FlagFromText(*required[4]);
  decoded.GamePath = *required[5];
  for (size_t index = 0; index < kOptionalFieldCount; ++index) {
    const auto field = ReadField(cursor, end);
    if (!field) break;
    SetOptionalField(decoded, index, *field);
  }
  // The stamp is not in the resource, so the caller's value is carried over before the assignment
  // replaces the whole struct.
  decoded.UpdateStamp = settings.UpdateStamp;
  settings = decoded;
  return true;
}

std::string EncodeSettings(const Settings& settings) {
  std::string out;
  AppendField(out, settings.ReservedText);
  AppendField(out, settings.ServerAddress);
  AppendField(out, settings.ShortcutName);
  AppendField(out, TextFromFlag(settings.SkipShortcut));
  AppendField(out, TextFromFlag(settings.ReservedFlag));
  AppendField(out, settings.GamePath);
  // With only the forum address set, the news address and key before it are written with count 0,
  // and the five fields after it are dropped.
  std::vector<String> optional = OptionalFieldTexts(settings);
  while (!optional.empty() && optional.back().empty()) optional.pop_back();
  for (const String& field : optional) AppendField(out, field);
  ScrambleSettingsBytes(out);
  return out;
}

}  // namespace config
