// Pixel buffers and their PNG files: what the decoder accepts and gives, what it refuses and why.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Pixels.h"

using platform::DecodePng;
using platform::EncodePng;
using platform::Pixels;

namespace {

// The kinds of PNG file other programs write, made with libpng directly: `rows` are the raw
// sample bytes of each row for the given colour type and bit depth.
struct PngFile {
  int width = 0, height = 0, colourType = PNG_COLOR_TYPE_RGB, bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // a tRNS chunk for palette entries
  std::vector<std::string> rows;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

std::string Written(const PngFile& f) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colourType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty())
    png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.paletteAlpha.empty()) {
    png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()),
                 nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const std::string& row : f.rows)
    rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(row.data())));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

Pixels Expected(int width, int height, bool hasAlpha, std::vector<uint32_t> argb) {
  Pixels p(width, height, 0, hasAlpha);
  p.Argb = std::move(argb);
  return p;
}

std::string RaisedBy(const std::string& bytes) {
  try {
    DecodePng(bytes);
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// A 2 x 1 picture written by the encoder, for damaging.
std::string SmallPng() {
  return EncodePng(Expected(2, 1, true, {0x80102030, 0xFF405060}));
}

}  // namespace

TEST(Pixels, EncodedPicturesDecodeToTheSamePixels) {
  const Pixels cases[] = {
      // Colours survive where alpha is 0, and partial alpha is kept as it is (not premultiplied).
      Expected(3, 2, true,
               {0x00FF0000, 0x8000FF00, 0xFF0000FF, 0x00123456, 0x01ABCDEF, 0xFFFFFFFF}),
      // Without alpha the file has three channels and every pixel reads back opaque.
      Expected(2, 2, false, {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0}),
      Expected(1, 1, true, {0x7F000000}),
  };
  for (const Pixels& picture : cases) {
    SCOPED_TRACE(picture.Width);
    const std::string png = EncodePng(picture);
    EXPECT_EQ(DecodePng(png), picture);
    // What follows the picture's end is not read.
    EXPECT_EQ(DecodePng(png + "trailing bytes of a pack"), picture);
  }
}

TEST(Pixels, DecodesEveryKindOfPngToStraightArgb) {
  const struct Case {
    const char* name;
    PngFile file;
    Pixels expected;
  } cases[] = {
      {"grey, 8 bits",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {Bytes({0x00, 0xC8})}},
       Expected(2, 1, false, {0xFF000000, 0xFFC8C8C8})},
      {"grey, 1 bit",
       {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, {Bytes({0b10100000})}},
       Expected(3, 1, false, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF})},
      {"grey with alpha",
       {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {Bytes({0x40, 0x00})}},
       Expected(1, 1, true, {0x00404040})},
      {"palette with a transparent entry",
       {2,
        1,
        PNG_COLOR_TYPE_PALETTE,
        8,
        false,
        {{10, 20, 30}, {40, 50, 60}},
        {0x00},
        {Bytes({0, 1})}},
       Expected(2, 1, true, {0x000A141E, 0xFF28323C})},
      {"RGB, 16 bits (the high byte counts)",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {}, {}, {Bytes({0x12, 0xFF, 0x34, 0x00, 0x56, 0x80})}},
       Expected(1, 1, false, {0xFF123456})},
      {"RGBA, interlaced",
       {3,
        3,
        PNG_COLOR_TYPE_RGB_ALPHA,
        8,
        true,
        {},
        {},
        {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         Bytes({13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}),
         Bytes({25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36})}},
       Expected(3, 3, true,
                {0x04010203, 0x08050607, 0x0C090A0B, 0x100D0E0F, 0x14111213, 0x18151617, 0x1C191A1B,
                 0x201D1E1F, 0x24212223})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodePng(Written(c.file)), c.expected);
  }
}

TEST(Pixels, BadFilesRaiseSayingWhy) {
  const std::string good = SmallPng();
  std::string damaged = good;
  damaged[good.find("IDAT") + 8] ^= 0x01;  // the compressed data's first byte
  std::string huge = good;
  // IHDR's width and height (at 16 and 20) made 100,000 each, with the chunk's CRC mended.
  const std::string side = Bytes({0x00, 0x01, 0x86, 0xA0});
  huge.replace(16, 4, side).replace(20, 4, side);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data()) + 12, 17);
  huge.replace(
      29, 4,
      Bytes({int(crc >> 24 & 0xFF), int(crc >> 16 & 0xFF), int(crc >> 8 & 0xFF), int(crc & 0xFF)}));
  const struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"empty", "", "Invalid PNG image: not a PNG file"},
      {"another format", "GIF89a and more", "Invalid PNG image: not a PNG file"},
      {"cut in the header", good.substr(0, 20), "Invalid PNG image: the file ends"},
      {"cut in the data", good.substr(0, good.find("IDAT") + 10),
       "Invalid PNG image: the file ends"},
      {"damaged data", damaged, "Invalid PNG image: IDAT: "},
      {"100,000 x 100,000 pixels", huge, "Invalid PNG image: picture too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedBy(c.bytes).rfind(c.why, 0), 0u) << RaisedBy(c.bytes);
  }
}

TEST(Pixels, AnEmptyOrPremultipliedPictureIsNoPngFile) {
  EXPECT_THROW(EncodePng(Pixels()), platform::Exception);
  EXPECT_THROW(EncodePng(Pixels(0, 5, 0, true)), platform::Exception);
  // A PNG file holds straight alpha: premultiplied colours would come back darker.
  Pixels premultiplied(1, 1, 0x80404040u, true);
  premultiplied.Premultiplied = true;
  EXPECT_THROW(EncodePng(premultiplied), platform::Exception);
}
