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
  std::optional<std::filesystem::path> self;  // the launcher's own executable
  unsigned jobs = 0;                          // compression threads; 0 = one per core
  bool progress = true;                       // the progress line on stderr
};

// Exit codes of the tool.
enum ExitCode { kPublished = 0, kRefused = 1, kBadArgument = 2 };

// Publishes `options.gameDir` into `options.siteDir`; reports on stderr and returns an ExitCode.
// On any refusal or failure nothing in the site folder has changed.
int Publish(const Options& options);

// Why a relative path (UTF-8, "/" separators) cannot be requested by a client; empty when it can.
std::string PathProblem(std::string_view rel);

// Control characters and bytes that are not UTF-8 shown as \xNN, so a message stays readable.
std::string Printable(std::string_view text);

// The longest request name (path + ".bz2") a client can build: its text buffers hold 4,095 bytes.
inline constexpr size_t kMaxRequestNameBytes = 4095;

}  // namespace publisher
