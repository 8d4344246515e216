// The history folder: the versions of every file the site has published, so that the next
// publish can make patches from them. It lies outside the site and is never served.
//
// Layout: "objects/<md5>" holds each version once, a plain copy of the file, whatever the paths
// that had it; "versions" lists, per path, the digests of its last versions, newest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ListWriter.h"

namespace publisher {

class PatchHistory {
 public:
  explicit PatchHistory(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Creates the folder when it is missing and reads its index; a damaged index is refused
  // (Refusal) naming the line.
  void Open();

  // The path's recorded versions, newest first (empty when it has none).
  const std::vector<Digest>& Versions(const std::string& rel) const;
  bool Has(const Digest& digest) const;
  std::filesystem::path ObjectPath(const Digest& digest) const;

  // Copies `source` into the history as the version `digest`; refused (Refusal) when it cannot,
  // or when the file no longer has that digest. Safe to call from several threads for different
  // digests.
  void Store(const std::filesystem::path& source, const Digest& digest) const;
  // The same for a version already in memory, whose digest the caller has checked.
  void StoreBytes(std::string_view bytes, const Digest& digest) const;

  // Replaces the index (in memory) and writes it through a temporary file and a rename.
  void Save(std::map<std::string, std::vector<Digest>> versions);

  // Deletes stored versions that no path lists any more; only names of the form the history
  // writes ("objects/<md5>") are ever deleted.
  void RemoveUnlisted() const;

  // Bytes of every stored version.
  uint64_t Bytes() const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::vector<Digest>> versions_;  // by relative path, "/" separators
};

// Why `folder` cannot be a history: it holds something the publisher did not write there (its
// first such name is given). Empty when it is missing, empty, or a history.
std::string ForeignHistoryProblem(const std::filesystem::path& folder);

// The whole file's bytes; refused (Refusal) when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace publisher
