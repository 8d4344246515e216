// The image pack: the skin's PNG images in one scrambled, digest-checked data resource.
//
// Resource layout: [payload XOR digest repeated][SHA-1 digest of the plain payload, 20 bytes].
// Plain payload: PNG files, the first at offset 0, then an index table of 12-byte little-endian
// records (id, reserved, offset) ending at the payload's end. The table is read from its last
// record backwards up to the record whose offset is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/MemoryStream.h"
#include "platform/Pixels.h"
#include "platform/String.h"

namespace skin {

struct PackEntry {
  int32_t Id = 0;
  uint32_t Reserved = 0;
  uint32_t Offset = 0;
};

constexpr size_t kPackDigestSize = 20;
constexpr size_t kPackEntrySize = 12;

// Whether `resourceBytes` is a sound pack: long enough for its trailer, the digest matches, and the
// backward walk of the index meets a record at offset 0 with every offset inside the payload.
// Otherwise `problem` (when given) says what is wrong.
bool CheckPack(std::string_view resourceBytes, platform::String* problem = nullptr);

// The images the launcher's window takes from its pack: the background, and for each language
// base (0 and 100) the six pictures of the full-check and start buttons (base + 50 to base + 55).
std::vector<int32_t> WindowImageIds();

// The first of `ids` that the pack `resourceBytes` does not carry as a picture that decodes;
// nothing when it carries them all. The pack must have passed CheckPack.
std::optional<int32_t> FirstUnusableImage(std::string_view resourceBytes,
                                          const std::vector<int32_t>& ids);
// The picture `id` of the pack `resourceBytes`, as the launcher's window takes it; nothing when
// the pack is damaged or carries no picture `id` that decodes.
std::optional<platform::Pixels> ImageFromPack(std::string_view resourceBytes, int32_t id);

class TPngPack {
 public:
  // Loads the data resource `resourceId` when one is given.
  explicit TPngPack(std::optional<uint32_t> resourceId = std::nullopt);

  // Reads, descrambles, verifies and indexes the data resource `resourceId` of the running
  // executable. Without an id it does nothing. A missing or damaged pack ends the process with
  // exit code 1.
  void Load(std::optional<uint32_t> resourceId);
  // Decodes the image `id` into `image`; when two records share an id, the one nearer the end of
  // the table wins. Raises platform::Exception "No such image!" when no record carries `id`, and
  // the decoder's error when its bytes are no PNG picture; `image` is then left as it was.
  void GetImage(int id, platform::Pixels* image);
  // The same into a picture that takes pixel buffers (a front end's own image type).
  template <typename Picture>
  void GetImage(int id, Picture* picture) {
    platform::Pixels pixels;
    GetImage(id, &pixels);
    picture->SetPixels(pixels);
  }

  // Index records in reading order: the table's last record first.
  const std::vector<PackEntry>& Entries() const { return FEntries; }

 private:
  platform::TMemoryStream FPayload;
  std::vector<PackEntry> FEntries;
};

}  // namespace skin
