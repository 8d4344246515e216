// Builds an image pack resource from PNG files (the reader is TPngPack).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skin {

struct PackImage {
  int32_t Id = 0;
  std::string Png;  // a complete PNG file
};

// The pack's resource bytes: the images back to back from offset 0 in the given order, the index
// table in the same order, the payload scrambled with its SHA-1 digest and the digest appended.
// When two images share an id the later one is the one a reader finds. Raises platform::Exception
// for an empty list, bytes that are not a PNG file, or a payload too large for 32-bit offsets.
std::string WritePack(const std::vector<PackImage>& images);

}  // namespace skin
