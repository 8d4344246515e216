/*
 * Turns PNG bytes into 0xAARRGGBB pixel words and back through libpng, in memory. Both directions
 * follow one pattern: callbacks move the bytes, OnError saves the message in a Failure and jumps
 * back to the setjmp, and the code there frees libpng's structs and throws an Exception. The
 * locals that own memory are made before the setjmp, because a jump over their construction would
 * skip their destructors.
 */
#include "platform/Pixels.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// libpng's own bound on either side, so that a header cannot claim more.
constexpr png_uint_32 kMaxPngSide = 1u << 20;

// libpng reports through these; the text outlives the jump back to the caller.
struct Failure {
  char text[200] = {};
};

// The message is cut to 199 bytes and a null; libpng requires that an error handler does not
// return.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Source {
  const unsigned char* data;
  size_t size;
  size_t at;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // Comparing with the bytes left, not `at + length` with the size, cannot overflow, as `at` never
  // passes `size`.
  if (length > source->size - source->at) png_error(png, "the file ends before the picture does");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

// A pixel word 0xAARRGGBB lies in memory as the bytes B, G, R, A on every machine this runs on.
static_assert(std::endian::native == std::endian::little);

// libpng's channel order made to match the pixel words.
void UseArgbWords(png_structp png) {
  // 0xFF112233 lies in memory as 33 22 11 FF, while PNG stores 11 22 33.
  png_set_bgr(png);
}

[[noreturn]] void Raise(const char* why) {
  throw Exception(std::string("Invalid PNG image: ") + platform::ValidUtf8(why));
}

}  // namespace

Pixels::Pixels(int width, int height, uint32_t fill, bool hasAlpha)
    : Width(width),
      Height(height),
      HasAlpha(hasAlpha),
      Argb(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), fill) {}

Pixels DecodePng(std::string_view bytes) {
  if (!bytes.starts_with(kPngSignature)) Raise("not a PNG file");
  Failure failure;
  Source source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  if (!png) Raise("out of memory");
  // A null result is reported only after the setjmp, since png_error needs a place to jump to.
  png_infop info = png_create_info_struct(png);
  Pixels pixels;
  std::vector<png_bytep> rows;
  // Everything libpng may jump over is made before this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    Raise(failure.text);
  }
  if (!info) png_error(png, "out of memory");
  png_set_read_fn(png, &source, ReadFromSource);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Checked before the buffer is sized from the header; the 64-bit product cannot overflow with
  // both sides at most 2^20.
  if (static_cast<uint64_t>(width) * height > kMaxPngPixels) png_error(png, "picture too large");
  const int colour = png_get_color_type(png, info);
  // Taken from the file before the filler below gives every pixel a fourth byte; transparency from
  // a tRNS chunk counts too.
  pixels.HasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);

  // Palettes, low bit depths and tRNS become plain 8-bit channels with alpha, 16-bit samples are
  // cut to 8, and grey becomes RGB. Pixels without alpha then get 0xFF, so each fills one word.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  UseArgbWords(png);
  png_set_interlace_handling(png);
  // Applies the transformations above to the row layout, so it must follow them and precede the
  // reading.
  png_read_update_info(png, info);

  pixels.Width = static_cast<int>(width);
  pixels.Height = static_cast<int>(height);
  pixels.Argb.resize(static_cast<size_t>(width) * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(pixels.Argb.data() + static_cast<size_t>(y) * width);
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixel data still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

std::string EncodePng(const Pixels& pixels) {
  if (pixels.Empty()) throw Exception(std::string("An empty picture cannot be a PNG file."));
  // PNG stores straight alpha, so premultiplied colours would come out too dark.
  if (pixels.Premultiplied)
    throw Exception(std::string("A premultiplied picture cannot be a PNG file."));
  Failure failure;
  std::string out;
  std::vector<png_bytep> rows;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  if (!png) throw Exception(std::string("PNG encoding failed: out of memory"));
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Exception(std::string("PNG encoding failed: ") + platform::ValidUtf8(failure.text));
  }
  if (!info) png_error(png, "out of memory");
  png_set_write_fn(png, &out, WriteToString, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.Width),
               static_cast<png_uint_32>(pixels.Height), 8,
               pixels.HasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Set after png_write_info, as libpng wants transformations for writing.
  UseArgbWords(png);
  // Without alpha the fourth byte of each pixel is left out.
  if (!pixels.HasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  rows.resize(static_cast<size_t>(pixels.Height));
  for (int y = 0; y < pixels.Height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(
        const_cast<uint32_t*>(pixels.Argb.data() + static_cast<size_t>(y) * pixels.Width));
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace platform
