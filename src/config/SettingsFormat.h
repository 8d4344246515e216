// The settings resource's bytes: fields of a 16-bit little-endian count n followed by n UTF-16LE
// code units, scrambled with SettingsScrambleTable.
//
// Fields 1-6 are required: reserved text, server address, shortcut name, skip-shortcut flag,
// reserved flag, game path. A flag is false only when its text is exactly "0". After them come
// optional fields, in order: 7 news address, 8 list public key, 9 to 13 the link buttons'
// addresses (forum, Facebook page, web site, account page, Discord invitation), 14 how many
// requests an update run keeps in flight, as decimal digits (any other text is 0: not set). A
// reader takes an optional field only when it lies wholly inside the resource and ignores
// whatever follows the fields it knows, so a launcher that knows fewer fields reads a newer
// resource, and a newer launcher reads an older one. A writer leaves out trailing optional fields
// that are empty; an empty one followed by a set one is written with count 0.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/Settings.h"

namespace config {

// The largest text a field can hold, in UTF-16 code units.
constexpr size_t kMaxFieldLength = 0xFFFF;

// Reads the field at `cursor` and moves the cursor past it. Nothing, with the cursor unmoved, when
// the field's count or text would run past `end`.
std::optional<String> ReadField(const char*& cursor, const char* end);

// Appends one field. The text must be at most kMaxFieldLength code units long.
void AppendField(std::string& out, const String& text);

// Decodes a stored (scrambled) resource into the text and flag fields of `settings`, leaving its
// UpdateStamp alone. False, with `settings` unchanged, when a required field does not fit.
bool DecodeSettings(std::string_view stored, Settings& settings);

// The stored (scrambled) resource for the text and flag fields of `settings`. Every text must be at
// most kMaxFieldLength code units long.
std::string EncodeSettings(const Settings& settings);

}  // namespace config
