// Pictures as plain pixels, and PNG files read and written through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A picture: Width x Height 32-bit values 0xAARRGGBB, row by row from the top. Alpha is straight
// (colours are not premultiplied by it), so a colour survives where alpha is 0, unless the
// picture says it is Premultiplied.
struct Pixels {
  int Width = 0;
  int Height = 0;
  // Whether the picture carries transparency: drawing blends it, and PNG keeps an alpha channel.
  bool HasAlpha = false;
  // Colour bytes already multiplied by alpha, as a layered window takes them. Only a window's
  // last step makes such a picture; drawing and PNG files take straight alpha.
  bool Premultiplied = false;
  std::vector<uint32_t> Argb;

  Pixels() = default;
  Pixels(int width, int height, uint32_t fill, bool hasAlpha);

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint32_t At(int x, int y) const { return Argb[static_cast<size_t>(y) * Width + x]; }
  uint32_t& At(int x, int y) { return Argb[static_cast<size_t>(y) * Width + x]; }
  bool operator==(const Pixels&) const = default;
};

// The largest picture DecodePng accepts, in pixels (128 MiB of them): a damaged or hostile header
// cannot make it allocate more.
constexpr uint64_t kMaxPngPixels = 32ull << 20;

// Decodes the PNG file at the start of `bytes`; what follows its IEND chunk is ignored. Any bit
// depth, palette, grey or colour; a picture with an alpha channel or a transparent colour has
// HasAlpha. Raises Exception "Invalid PNG image: ..." saying why it could not.
Pixels DecodePng(std::string_view bytes);

// The picture as a PNG file: 8 bits a channel, with alpha only when it HasAlpha. Raises Exception
// for an empty or a premultiplied picture.
std::string EncodePng(const Pixels& pixels);

}  // namespace platform
