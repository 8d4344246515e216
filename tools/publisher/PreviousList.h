// The site's current "files.xml", read with the launcher's own list reader.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ListWriter.h"

namespace publisher {

inline constexpr char kListName[] = "files.xml";

struct PreviousEntry {
  Digest hash{};
  int64_t size = 0;
  double timestamp = 0;
};

struct PreviousList {
  std::map<std::string, PreviousEntry> entries;  // by relative path with "/" separators
  std::optional<ListSelf> self;
  double newest = 0;  // the greatest timestamp the site has issued
};

// Reads site/files.xml; an absent list is an empty one. A list the launcher's reader rejects is
// refused (Refusal) with the reader's own report.
PreviousList ReadPreviousList(const std::filesystem::path& site);

}  // namespace publisher
