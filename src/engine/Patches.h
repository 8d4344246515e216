// Patches: an update that costs what changed. Beside "files.xml" a site may list, in
// "patches.xml", patches that rebuild an entry's listed file from an older version of it:
//
//   <patches>
//     <patch path="data\big.pak" from="<md5 of the old file>" to="<md5 of the new one>"
//            size="<bytes of the patch>" plainsize="<bytes of the file it rebuilds>"/>
//   </patches>
//
// Each patch is one zstd frame made with the whole old file as its reference prefix, kept on the
// site as ".patches/<to>-<from>.zst" (copies all end in ".bz2", so none can take its name). A
// launcher that carries a list key uses "patches.xml" only when "patches.xml.sig" verifies under
// it, as "files.xml" does. Anything wrong with the list of patches means there are none: the
// copies are always there to fall back on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/File.h"
#include "engine/FileList.h"

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace engine {

inline constexpr char kPatchListName[] = "patches.xml";
inline constexpr char kPatchListSignatureName[] = "patches.xml.sig";
// The largest "patches.xml" read; a longer one is not read on, and offers nothing.
constexpr size_t kMaxPatchListBytes = 16 << 20;
// The window a patch may ask for: as large as the old and the new file together, up to 2 GiB.
constexpr int kMaxPatchWindowLog = 31;

struct PatchOffer {
  Digest from{};
  int64_t size = 0;
  int64_t plainSize = 0;
};

// The patches a site offers, by entry path and the digest they lead to.
class PatchOffers {
 public:
  // Takes the offers of the document `text`; false, with no offers kept, when it is not a
  // well-formed list of patches.
  bool Read(std::string_view text);
  bool Empty() const { return offers_.empty(); }
  // The smallest offer that rebuilds `entry` as listed from a local file whose digest is `local`,
  // when it is smaller than the entry's copy; nullptr when there is none.
  const PatchOffer* Find(const File& entry, const Digest& local) const;

 private:
  std::map<std::pair<String, Digest>, std::vector<PatchOffer>> offers_;
};

// Chooses, for every entry of `list` whose local file the check digested, the offer that rebuilds
// it when one is smaller than its copy (File::Patched); returns the bytes this saves on
// `expected`, the check's sum of the copies' sizes.
uint64_t ChoosePatches(FileList& list, const PatchOffers& offers);
// True when an entry of `list` has a local file a patch could start from.
bool AnyPatchBase(const FileList& list);

// The patch's name on the site, beside "files.xml".
std::string PatchName(const Digest& to, const Digest& from);

// Rebuilds a file from its old version and a patch that arrives in pieces, straight into `out`
// (the new file's part, mapped): the decoder keeps no window of its own, so its memory does not
// grow with the file. The old version is read where it lies (mapped).
class PatchApplier {
 public:
  PatchApplier(const char* old, size_t oldSize, char* out, size_t capacity);
  ~PatchApplier();
  PatchApplier(const PatchApplier&) = delete;
  PatchApplier& operator=(const PatchApplier&) = delete;

  // Takes `n` more bytes of the patch; false when it is damaged, goes on after its frame, or
  // would rebuild more than `capacity` bytes.
  bool Feed(const char* data, size_t n);
  // The patch's frame has ended.
  bool Ended() const { return ended_; }
  // Bytes rebuilt so far.
  size_t Produced() const { return produced_; }

 private:
  ZSTD_DCtx* context_ = nullptr;
  char* out_;
  size_t capacity_;
  size_t produced_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace engine
