// The options a site was published with, kept beside its list so that the next publish reuses
// them. The file is not served: nginx serves only the list, its signature and the copies, and the
// development router and download.php refuse it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace publisher {

inline constexpr char kSiteOptionsName[] = ".publish-options";

struct SiteOptions {
  std::vector<std::string> criticalPatterns;
  std::vector<std::string> oncePatterns;
  std::optional<std::filesystem::path> self;     // absolute
  std::optional<std::filesystem::path> signKey;  // absolute
  unsigned patches = 0;                          // versions per file to make patches from
  std::optional<std::filesystem::path> history;  // absolute; the versions patches are made from
  std::optional<std::string> validFor;           // how long a signed list is valid ("30d")

  bool operator==(const SiteOptions&) const = default;
};

// Reads the number of `--patches N` (0 to kMaxPatchVersions, decimal digits only).
bool PatchCountFromText(const std::string& text, unsigned& count);

// Reads site/.publish-options; absent means nothing remembered. A file that cannot be read or
// understood is refused (Refusal), naming the line.
SiteOptions ReadSiteOptions(const std::filesystem::path& site);

// The file's text: a comment line, then one "key<TAB>value" line per option.
std::string SiteOptionsText(const SiteOptions& options);

// The options as they would be typed ("--critical 'a*' --self /x"), for the summary.
std::string DescribeSiteOptions(const SiteOptions& options);

}  // namespace publisher
