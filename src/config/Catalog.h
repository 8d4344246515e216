// The user-interface texts: the string table's runs of two languages.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "platform/StringList.h"

namespace config {

using platform::String;

constexpr int kEnglishBase = 0;
constexpr int kSecondLanguageBase = 100;

// Empties `list`, then appends string-table entries base, base + 1, ... up to the first empty or
// missing one.
void LoadCatalog(int base, platform::TStringList& list);

// Reads the catalog source (lines "id<TAB>text", "\n" for a line break, "#" comments).
std::map<uint32_t, String> ParseCatalogSource(std::string_view source);

}  // namespace config
