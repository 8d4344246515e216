/*
 * Joins PNG files into one payload, adds a table of their ids and start offsets, and scrambles the
 * whole with its own digest. The table is collected separately and appended last, because the
 * reader finds it from the payload's end.
 */
#include "skin/PackWriter.h"

#include <openssl/evp.h>

#include <limits>
#include <string_view>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "skin/PngPack.h"

namespace skin {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Lowest byte first: 300 (0x012C) is written as 2C 01 00 00.
void AppendLe32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

std::string Sha1(std::string_view data) {
  std::string digest(kPackDigestSize, '\0');
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 EVP_sha1(), nullptr) != 1 ||
      length != kPackDigestSize)
    throw platform::Exception(std::string("SHA-1 digest failed"));
  return digest;
}

}  // namespace

std::string WritePack(const std::vector<PackImage>& images) {
  if (images.empty()) throw platform::Exception(std::string("A pack needs at least one image."));
  std::string payload;
  std::string index;
  for (const PackImage& image : images) {
    // The signature also rules out empty images, so only the first record has offset 0, which is
    // where the reader's backward walk stops.
    if (!std::string_view(image.Png).starts_with(kPngSignature))
      throw platform::Exception(platform::Format("Image %1 is not a PNG file.", image.Id));
    if (payload.size() > std::numeric_limits<uint32_t>::max())
      throw platform::Exception(std::string("The pack is too large for 32-bit offsets."));
    AppendLe32(index, static_cast<uint32_t>(image.Id));
    AppendLe32(index, 0);
    AppendLe32(index, static_cast<uint32_t>(payload.size()));
    payload += image.Png;
  }
  payload += index;
  // The digest is taken over the plain bytes, table included, so it must come before the XOR.
  const std::string digest = Sha1(payload);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= digest[i % kPackDigestSize];
  return payload + digest;
}

}  // namespace skin
