/*
 * Fills a list of interface texts from consecutive string-table entries, and separately parses the
 * text source of such a table into a map by id.
 */
#include "config/Catalog.h"

#include "platform/Resources.h"
#include "platform/Text.h"

namespace config {

void LoadCatalog(int base, platform::TStringList& list) {
  list.Clear();
  // Ids are consecutive, so list index i holds entry base + i; a gap would cut off everything
  // after it.
  for (int id = base;; ++id) {
    const String text = platform::LoadStr(static_cast<uint32_t>(id));
    if (text.empty()) return;
    list.Add(text);
  }
}

std::map<uint32_t, String> ParseCatalogSource(std::string_view source) {
  std::map<uint32_t, String> entries;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    // A last line without a line break still counts; pos then passes the end and stops the loop.
    if (end == std::string_view::npos) end = source.size();
    const std::string_view line = source.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string_view::npos) continue;
    const uint32_t id = static_cast<uint32_t>(std::stoul(std::string(line.substr(0, tab))));
    String text =
        platform::ValidUtf8(std::string_view(line.data() + tab + 1, line.size() - tab - 1));
    platform::ReplaceAll(text, "\\n", "\n");
    entries[id] = text;
  }
  return entries;
}

}  // namespace config
