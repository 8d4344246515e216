// The options a site was published with, remembered so that the next publish reuses them. They
// decide what the next publish signs (the launcher, the key) and where it writes (the history), so
// they are kept with the operator's own files, outside every site: whoever can write a site
// folder (a web application, an upload account) must not be able to choose them.
//
// Sites published before kept them in SITE_DIR/.publish-options. That file is still read for a
// site the operator has no record of, but only for its patterns and patch count; its paths are
// left out and named, and the next publish removes it. The development router and download.php
// refuse to serve it.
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

// The file that remembers the options of `site` (canonical):
// $XDG_CONFIG_HOME/duskhollow-publish/sites/<md5 of the site's path>, XDG_CONFIG_HOME being
// ~/.config when unset. Empty when neither variable is set.
std::filesystem::path RememberedOptionsFile(const std::filesystem::path& site);

struct RememberedOptions {
  SiteOptions options;
  // Set when they came from an earlier publisher's SITE_DIR/.publish-options: what of it was not
  // taken, and what to do.
  std::string note;
};

// The options remembered for `site`: the operator's file when there is one, else what can be
// trusted of the site's .publish-options. A file that cannot be read or understood is refused
// (Refusal), naming the line.
RememberedOptions ReadRememberedOptions(const std::filesystem::path& site);

// Remembers `options` for `site` in the operator's file and removes SITE_DIR/.publish-options; a
// Refusal when the operator's file cannot be written.
void RememberOptions(const std::filesystem::path& site, const SiteOptions& options);

// The options as they would be typed ("--critical 'a*' --self /x"), for the summary.
std::string DescribeSiteOptions(const SiteOptions& options);

}  // namespace publisher
