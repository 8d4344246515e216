/*
 * Turns a scrambled resource back into its plain payload and looks pictures up in it by id.
 * DecodePack does the shared work: it undoes the XOR, checks the digest and collects the index
 * records, and the lookups may only use a payload it has accepted. The free functions decode the
 * pack afresh on each call and report failure through their result. TPngPack keeps the payload and
 * records for repeated GetImage calls, and ends the process when its resource cannot be loaded.
 */
#include "skin/PngPack.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace skin {

namespace {

using Digest = std::array<uint8_t, kPackDigestSize>;

Digest Sha1(const uint8_t* data, size_t size) {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha1(), nullptr) != 1 ||
      length != digest.size())
    platform::ExitProcess(1);  // only when the library cannot allocate: a fatal invariant
  return digest;
}

// Each byte is widened before its shift, since a byte promoted to int could run into the sign bit
// at 24. The bytes 2C 01 00 00 give 300.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false so that a check can report and leave in one statement; callers that need no text
// pass null.
bool Fail(platform::String* problem, const platform::String& text) {
  if (problem) *problem = text;
  return false;
}

// The payload from a picture's offset on; the decoder stops at the picture's end.
std::string_view PictureAt(const platform::TMemoryStream& payload, uint32_t offset) {
  // DecodePack has rejected offsets at or beyond the payload's size, so the subtraction cannot
  // wrap.
  return std::string_view(reinterpret_cast<const char*>(payload.Memory()) + offset,
                          static_cast<size_t>(payload.Size()) - offset);
}

// Descrambles `resource` into `payload` and indexes it into `entries`.
bool DecodePack(std::string_view resource, platform::TMemoryStream& payload,
                std::vector<PackEntry>& entries, platform::String* problem) {
  if (resource.size() < kPackDigestSize)
    return Fail(problem, std::string("The pack is shorter than its 20-byte digest."));
  const size_t size = resource.size() - kPackDigestSize;
  const auto* trailer = reinterpret_cast<const uint8_t*>(resource.data()) + size;

  payload.SetSize(static_cast<int64_t>(size));
  if (size > 0) std::memcpy(payload.Memory(), resource.data(), size);
  uint8_t* plain = payload.Memory();
  // XOR with the same repeating digest undoes the writer's scrambling; byte 20 uses digest byte 0
  // again.
  for (size_t i = 0; i < size; ++i) plain[i] ^= trailer[i % kPackDigestSize];

  payload.SetPosition(0);
  // The trailer is the digest of the plain bytes, so it can be compared only after descrambling.
  const Digest digest = Sha1(plain, size);
  if (std::memcmp(digest.data(), trailer, kPackDigestSize) != 0)
    return Fail(problem, std::string("The pack's digest does not match its contents."));

  // Walk the table backwards, never before the start of the payload nor outside it.
  for (int64_t at = static_cast<int64_t>(size) - static_cast<int64_t>(kPackEntrySize);; at -= 12) {
    // Images of 300 and 400 bytes make a payload of 724 bytes: the walk reads the record at 712
    // (offset 300), then the one at 700 (offset 0), and stops. A payload shorter than one record
    // starts below 0 and fails here.
    if (at < 0) return Fail(problem, std::string("The pack's index has no record at offset 0."));
    const uint8_t* record = plain + at;
    PackEntry entry{static_cast<int32_t>(ReadLe32(record)), ReadLe32(record + 4),
                    ReadLe32(record + 8)};
    if (entry.Offset >= size)
      return Fail(problem, platform::Format(
                               "An index record points outside the pack (offset %1 of %2 bytes).",
                               entry.Offset, size));
    // Records are stored last one first, so the first match in a lookup is the later of two images
    // with the same id. After a failure the records read so far remain in the list, and callers
    // must not use them.
    entries.push_back(entry);
    if (entry.Offset == 0) return true;
  }
}

// The picture `id` of a decoded pack, as the reader takes it (the first record in reading order);
// nothing when no record carries it or its bytes are no picture.
std::optional<platform::Pixels> DecodeImage(const platform::TMemoryStream& payload,
                                            const std::vector<PackEntry>& entries, int32_t id) {
  const auto entry =
      std::find_if(entries.begin(), entries.end(), [id](const PackEntry& e) { return e.Id == id; });
  if (entry == entries.end()) return std::nullopt;
  // A picture that does not decode counts as absent here, whereas TPngPack::GetImage lets the
  // decoder's exception through.
  try {
    return platform::DecodePng(PictureAt(payload, entry->Offset));
  } catch (const platform::Exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool CheckPack(std::string_view resourceBytes, platform::String* problem) {
  platform::TMemoryStream payload;
  std::vector<PackEntry> entries;
  return DecodePack(resourceBytes, payload, entries, problem);
}

std::vector<int32_t> WindowImageIds() {
  constexpr int32_t kBackground = -1;
  constexpr int32_t kLanguageBases[] = {0, 100};
  constexpr int32_t kFirstButtonImage = 50;
  constexpr int32_t kLastButtonImage = 55;
  // The result is 13 ids: -1, then 50 to 55, then 150 to 155.
  std::vector<int32_t> ids = {kBackground};
  for (const int32_t base : kLanguageBases) {
    for (int32_t id = kFirstButtonImage; id <= kLastButtonImage; ++id) ids.push_back(base + id);
  }
  return ids;
}

std::optional<int32_t> FirstUnusableImage(std::string_view resourceBytes,
                                          const std::vector<int32_t>& ids) {
  platform::TMemoryStream payload;
  std::vector<PackEntry> entries;
  if (!DecodePack(resourceBytes, payload, entries, nullptr)) {
    // When the pack itself does not decode, no image is usable, so the first id asked for is the
    // answer; an empty list still gives nothing.
    return ids.empty() ? std::nullopt : std::optional(ids.front());
  }
  for (const int32_t id : ids) {
    // The picture is decoded in full and dropped, as a record alone does not show that its bytes
    // are a picture.
    if (!DecodeImage(payload, entries, id)) return id;
  }
  return std::nullopt;
}

std::optional<platform::Pixels> ImageFromPack(std::string_view resourceBytes, int32_t id) {
  platform::TMemoryStream payload;
  std::vector<PackEntry> entries;
  if (!DecodePack(resourceBytes, payload, entries, nullptr)) return std::nullopt;
  return DecodeImage(payload, entries, id);
}

TPngPack::TPngPack(std::optional<uint32_t> resourceId) {
  Load(resourceId);
}

void TPngPack::Load(std::optional<uint32_t> resourceId) {
  // Returns before the clearing, so a call without an id keeps a pack loaded earlier.
  if (!resourceId) return;
  FPayload.Clear();
  // DecodePack appends to the list, so records of an earlier pack have to go first.
  FEntries.clear();
  const platform::ResourceEntry* resource =
      platform::FindResource(platform::ResourceId::Int(*resourceId), platform::RT_RCDATA);
  if (!resource) platform::ExitProcess(1);
  if (!DecodePack(platform::LoadResource(resource), FPayload, FEntries, nullptr))
    platform::ExitProcess(1);
}

void TPngPack::GetImage(int id, platform::Pixels* image) {
  for (const PackEntry& entry : FEntries) {
    if (entry.Id != id) continue;
    *image = platform::DecodePng(PictureAt(FPayload, entry.Offset));
    return;
  }
  throw platform::Exception(std::string("No such image!"));
}

}  // namespace skin
