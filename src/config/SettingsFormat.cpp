#include "config/SettingsFormat.h"

#include "platform/Text.h"

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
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

uint16_t ReadU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

void PutU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// The optional fields in the order they follow field 6.
constexpr String Settings::*kOptionalFields[] = {
    &Settings::NewsAddress,     &Settings::ListPublicKey,  &Settings::ForumAddress,
    &Settings::FacebookAddress, &Settings::WebsiteAddress, &Settings::AccountAddress,
    &Settings::DiscordAddress,
};

}  // namespace

std::optional<String> ReadField(const char*& cursor, const char* end) {
  if (end - cursor < 2) return std::nullopt;
  const uint16_t count = ReadU16(cursor);
  if ((end - cursor - 2) / 2 < count) return std::nullopt;
  std::u16string text(count, '\0');
  const char* units = cursor + 2;
  for (uint16_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(ReadU16(units + 2 * i));
  cursor = units + 2 * count;
  return platform::Utf16ToUtf8(text);
}

void AppendField(std::string& out, const String& text) {
  const std::u16string units = platform::Utf8ToUtf16(text);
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
  Settings decoded;
  decoded.ReservedText = *required[0];
  decoded.ServerAddress = *required[1];
  decoded.ShortcutName = *required[2];
  decoded.SkipShortcut = FlagFromText(*required[3]);
  decoded.ReservedFlag = FlagFromText(*required[4]);
  decoded.GamePath = *required[5];
  for (String Settings::*optional : kOptionalFields) {
    const auto field = ReadField(cursor, end);
    if (!field) break;
    decoded.*optional = *field;
  }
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
  std::span<String Settings::*const> optional(kOptionalFields);
  while (!optional.empty() && (settings.*optional.back()).empty()) {
    optional = optional.first(optional.size() - 1);
  }
  for (String Settings::*field : optional) AppendField(out, settings.*field);
  ScrambleSettingsBytes(out);
  return out;
}

}  // namespace config
