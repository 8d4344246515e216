// The ".bz2" copies: digesting every file and compressing the changed ones on a pool of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ListWriter.h"
#include "PreviousList.h"

namespace publisher {

// One file of the game (or the launcher) and its copy in the site.
struct Job {
  std::filesystem::path source;
  std::string copyRel;     // "/" separators, with ".bz2"
  uint64_t plainSize = 0;  // as scanned; once compressed, the bytes the digest covers
  std::optional<PreviousEntry> previous;
  // Results.
  Digest hash{};
  int64_t copySize = 0;
  bool reused = false;         // the site's copy was current and is kept as it is
  std::filesystem::path temp;  // the new copy under its temporary name, when compressed
  std::string error;
};

// Runs every job on `threads` workers: a file whose digest and copy size match its previous
// entry is reused (its copy made readable by the web server when it was not); any other is
// compressed (bzip2, block size 9) into a temporary file beside its copy, or, when `dryRun`,
// only digested (copySize stays 0). Shows a progress line on stderr when `showProgress`. Stops
// early after an error, which stays in the failed job.
void RunJobs(std::vector<Job>& jobs, const std::filesystem::path& site, unsigned threads,
             bool showProgress, bool dryRun);

// "999 B", "1.5 KB", "211.0 MB", "2.10 GB".
std::string DecimalBytes(uint64_t bytes);

}  // namespace publisher
