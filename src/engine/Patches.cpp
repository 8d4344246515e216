/*
 * Reads the site's patch list into a map keyed by entry path and target digest, picks the smallest
 * usable patch for an entry, and rebuilds the new file from the old one with zstd.
 * PatchOffers::Read fills the map that Find searches, and ChoosePatches copies the sizes found
 * into entries that already carry a Patch with their local digest. PatchApplier then takes the
 * patch in pieces, and once it has failed it stays failed.
 */
#include "engine/Patches.h"

#define ZSTD_STATIC_LINKING_ONLY  // the stable output buffer
#include <zstd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Exactly 32 lower-case hexadecimal digits, as the publisher writes digests.
bool DigestFromText(std::string_view text, Digest& digest) {
  if (text.size() != 32) return false;
  if (!std::ranges::all_of(text,
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return false;
  File holder;
  HashFromText(holder, text);
  digest = holder.Hash;
  return true;
}

std::string DigestText(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace

bool PatchOffers::Read(std::string_view text) {
  offers_.clear();
  // The list is taken whole or not at all: one bad node also drops the offers read before it.
  // pugixml gives "" for a missing attribute, so an absent path or digest is refused like an empty
  // one.
  pugi::xml_document doc;
  if (doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8).status !=
      pugi::status_ok)
    return false;
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "patches") != 0) return false;
  for (const pugi::xml_node node : root.children("patch")) {
    PatchOffer offer;
    Digest to{};
    const std::string_view path = node.attribute("path").value();
    if (path.empty() || !DigestFromText(node.attribute("from").value(), offer.from) ||
        !DigestFromText(node.attribute("to").value(), to) ||
        !DecimalCount(node.attribute("size").value(), offer.size) ||
        !DecimalCount(node.attribute("plainsize").value(), offer.plainSize)) {
      offers_.clear();
      return false;
    }
    offers_[{String(path), to}].push_back(offer);
  }
  return true;
}

// The result points into offers_, so it holds only until the next Read. With an entry.Size of 1000
// and matching offers of 400, 250 and 1000 bytes, 250 wins and 1000 is passed over as no smaller
// than the copy.
const PatchOffer* PatchOffers::Find(const File& entry, const Digest& local) const {
  const auto found = offers_.find({entry.Path, entry.Hash});
  if (found == offers_.end()) return nullptr;
  const PatchOffer* best = nullptr;
  for (const PatchOffer& offer : found->second) {
    // An empty file is never worth a patch; one whose size the list contradicts is not the file.
    if (offer.from != local || offer.size <= 0 || offer.size >= entry.Size ||
        offer.plainSize <= 0 || (entry.PlainSize >= 0 && offer.plainSize != entry.PlainSize))
      continue;
    if (!best || offer.size < best->size) best = &offer;
  }
  return best;
}

uint64_t ChoosePatches(FileList& list, const PatchOffers& offers) {
  uint64_t saved = 0;
  for (File& entry : list) {
    if (!entry.Patch) continue;
    const PatchOffer* offer = offers.Find(entry, entry.Patch->from);
    if (!offer) continue;
    entry.Patch->size = offer->size;
    entry.Patch->plainSize = offer->plainSize;
    // Find returns only offers smaller than entry.Size, so the difference is above zero and the
    // cast cannot wrap.
    saved += static_cast<uint64_t>(entry.Size - offer->size);
  }
  return saved;
}

bool AnyPatchBase(const FileList& list) {
  return std::ranges::any_of(list, [](const File& entry) { return entry.Patch != nullptr; });
}

std::string PatchName(const Digest& to, const Digest& from) {
  return ".patches/" + DigestText(to) + '-' + DigestText(from) + ".zst";
}

PatchApplier::PatchApplier(const char* old, size_t oldSize, char* out, size_t capacity)
    : context_(ZSTD_createDCtx()), out_(out), capacity_(capacity) {
  // The order matters: a null context stops the chain before zstd is handed it. The prefix is
  // referenced, not copied, so the old bytes must stay readable until the frame has been decoded.
  failed_ =
      !context_ ||
      ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kMaxPatchWindowLog)) ||
      ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_stableOutBuffer, 1)) ||
      ZSTD_isError(ZSTD_DCtx_refPrefix(context_, old, oldSize));
}

PatchApplier::~PatchApplier() {
  ZSTD_freeDCtx(context_);
}

bool PatchApplier::Feed(const char* data, size_t n) {
  ZSTD_inBuffer in{data, n, 0};
  // The same buffer every call, as the stable output buffer requires; only its position moves.
  ZSTD_outBuffer out{out_, capacity_, produced_};
  while (!failed_ && in.pos < in.size) {
    // Bytes after the frame are not of the patch.
    if (ended_) {
      // A piece that stops exactly at the frame's end succeeds; one more byte, in this call or a
      // later one, fails the patch.
      failed_ = true;
      break;
    }
    const size_t in_before = in.pos, out_before = out.pos;
    const size_t result = ZSTD_decompressStream(context_, &out, &in);
    produced_ = out.pos;
    if (ZSTD_isError(result)) {
      failed_ = true;
    } else if (result == 0) {
      // Zero means the frame is fully decoded and flushed.
      ended_ = true;
    } else if (in.pos == in_before && out.pos == out_before) {
      failed_ = true;  // no room for more output: the patch rebuilds more than it may
    }
  }
  return !failed_;
}

}  // namespace engine
