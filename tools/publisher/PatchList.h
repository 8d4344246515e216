// "patches.xml": the patches a site offers, beside its "files.xml". Launchers that know nothing of
// patches never ask for it; the copies in "files.xml" stay the way every launcher updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ListWriter.h"

namespace publisher {

inline constexpr char kPatchListName[] = "patches.xml";
inline constexpr char kPatchListSignatureName[] = "patches.xml.sig";
// The site folder of the patch files. A copy's name always ends in ".bz2", so no copy can be
// one of them.
inline constexpr char kPatchFolder[] = ".patches";

// One patch: the bytes that turn the file at `path` with digest `from` into the one with `to`.
struct PatchEntry {
  std::string path;  // relative, "/" separators (written with "\")
  Digest from{};
  Digest to{};
  int64_t size = 0;       // bytes of the patch file
  int64_t plainSize = 0;  // bytes of the file it produces

  bool operator==(const PatchEntry&) const = default;
};

// The patch file's place, relative to the site: ".patches/<to>-<from>.zst".
std::string PatchFileRel(const Digest& to, const Digest& from);

// The whole document, entries in the order given.
std::string PatchListDocument(const std::vector<PatchEntry>& patches);

// Reads a document written by PatchListDocument. Patches whose attributes do not make sense are
// left out; nullopt when the document is not a patch list at all.
std::optional<std::vector<PatchEntry>> ParsePatchList(const std::string& bytes);

// Reads 32 hexadecimal digits (either case); false for anything else.
bool DigestFromHex(const std::string& text, Digest& digest);

}  // namespace publisher
