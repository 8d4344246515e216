// One publish: a game folder turned into an update site, incrementally and in parallel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

struct Options {
  std::filesystem::path gameDir;
  std::filesystem::path siteDir;
  std::vector<std::string> criticalPatterns;  // globs over the relative path ("/" separators)
  std::vector<std::string> oncePatterns;
  std::optional<std::filesystem::path> self;     // the launcher's own executable
  std::optional<std::filesystem::path> signKey;  // Ed25519 private key (PEM) that signs the list
  unsigned jobs = 0;                             // compression threads; 0 = one per core
  bool progress = true;                          // the progress line on stderr
};

// Exit codes of the tool.
enum ExitCode { kPublished = 0, kRefused = 1, kBadArgument = 2 };

// Publishes `options.gameDir` into `options.siteDir`; reports on stderr and returns an ExitCode.
// On any refusal or failure nothing in the site folder has changed.
int Publish(const Options& options);

}  // namespace publisher
