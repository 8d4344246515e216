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
  bool critical = false;
  bool once = false;
  std::optional<int64_t> plainSize;  // absent in lists of earlier publishers
};

struct PreviousList {
  std::map<std::string, PreviousEntry> entries;  // by relative path with "/" separators
  std::optional<ListSelf> self;
  double newest = 0;               // the greatest timestamp the site has issued
  std::string publisher;           // the version of the publisher that wrote it, when it says
  std::optional<uint64_t> serial;  // a signed list's serial (engine/ListFreshness.h)
};

// Reads site/files.xml; an absent list is an empty one. A list the launcher's reader rejects is
// refused (Refusal) with the reader's own report.
PreviousList ReadPreviousList(const std::filesystem::path& site);

// Reads a list's bytes with the launcher's reader; a list it rejects is refused (Refusal) with
// `where` and the reader's own report.
PreviousList ParseList(const std::string& bytes, const std::string& where);

}  // namespace publisher
