// One publish: a game folder turned into an update site, incrementally and in parallel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

// What the operator asked for. Patterns, --self and --sign that are not given are taken from the
// options the site was last published with; the "no" switches drop them on purpose.
struct Options {
  std::filesystem::path gameDir;
  std::filesystem::path siteDir;
  std::vector<std::string> criticalPatterns;  // globs over the relative path ("/" separators)
  std::vector<std::string> oncePatterns;
  bool noCritical = false;
  bool noOnce = false;
  std::optional<std::filesystem::path> self;  // the launcher's own executable
  std::optional<std::string> selfName;        // the self entry's name, when it is to change
  bool noSelf = false;
  std::optional<std::filesystem::path> signKey;  // Ed25519 private key (PEM) that signs the list
  bool unsign = false;                           // remove the site's signature
  std::optional<std::string> validFor;           // a signed list's expiry after the publish ("30d")
  bool noExpiry = false;                         // signed lists without an expiry
  bool refresh = false;  // re-sign the site's list with a new serial and expiry, nothing else
  std::optional<unsigned> patches;               // versions per file to make patches from
  std::optional<std::filesystem::path> history;  // where the versions are kept
  bool dropFlags = false;  // files that players have may lose their critical or once flag
  bool dryRun = false;     // report what would change, write nothing
  unsigned jobs = 0;       // compression threads; 0 = one per core
  bool progress = true;    // the progress line on stderr
};

// Exit codes of the tool.
enum ExitCode { kPublished = 0, kRefused = 1, kBadArgument = 2 };

// Publishes `options.gameDir` into `options.siteDir` (with `options.refresh`, re-signs the list
// of `options.siteDir` with a new serial and expiry, its entries as they are); reports on stderr
// and returns an ExitCode. On any refusal or failure nothing in the site folder has changed.
int Publish(const Options& options);

}  // namespace publisher
