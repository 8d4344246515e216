// The image pack reader on arbitrary resources: CheckPack, and when it accepts, Load and every
// image. An input whose first byte is even is taken as the plain payload and sealed with its own
// digest first, so that the fuzzer reaches the index and the images past the digest check.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/Exception.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"
#include "skin/PngPack.h"

namespace {

std::string Sealed(std::string payload) {
  unsigned char digest[skin::kPackDigestSize];
  unsigned length = 0;
  EVP_Digest(payload.data(), payload.size(), digest, &length, EVP_sha1(), nullptr);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= digest[i % skin::kPackDigestSize];
  return payload + std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InitOnce();
  if (size == 0) return 0;
  std::string resource(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) resource = Sealed(std::move(resource));
  if (!skin::CheckPack(resource)) return 0;

  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(1), resource);
  platform::SetOwnResources(*platform::ResourceBundle::Parse("program" + writer.Build(7)));
  skin::TPngPack pack(1);  // CheckPack accepted it, so Load must not end the process
  for (const skin::PackEntry& entry : pack.Entries()) {
    platform::Pixels image;
    try {
      pack.GetImage(entry.Id, &image);
    } catch (const platform::Exception&) {
      // Bytes at the entry's offset that are not a PNG image.
    }
  }
  platform::SetOwnResources(platform::ResourceBundle());
  return 0;
}
