// Files that look like a built launcher to Brandsmith: a program image with an appended resource
// bundle carrying the launcher marker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/LauncherMarker.h"
#include "platform/Pixels.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "skin/PackWriter.h"
#include "skin/PngPack.h"

namespace brandsmithtest {

inline const std::string kProgramImage =
    "\x7f"
    "ELF fake launcher program image";

inline std::string FakeLauncher(
    const std::string& markerBytes = std::string(config::kLauncherMarkerBytes),
    const std::string& programImage = kProgramImage) {
  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA,
             platform::ResourceId::Name(std::string(config::kLauncherMarkerName)), markerBytes);
  // Each language's run begins with its font entry, "resource|face".
  writer.AddString(0, std::string("Cambria|Caladea"));
  writer.AddString(1, std::string("Loading..."));
  writer.AddString(100, std::string("Cambria|Caladea"));
  writer.AddString(101, std::string("Loading..."));
  return programImage + writer.Build(programImage.size());
}

inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// A small real PNG picture.
inline std::string RealPng() {
  return platform::EncodePng(platform::Pixels(4, 3, 0x80C87828, true));
}

// A sound image pack with a picture for every id in `ids` (by default every one the window
// needs); `broken` ids get a PNG signature followed by bytes that are no picture.
inline std::string ImagePack(std::vector<int32_t> ids = skin::WindowImageIds(),
                             const std::vector<int32_t>& broken = {}) {
  std::vector<skin::PackImage> images;
  for (const int32_t id : ids) {
    const bool bad = std::find(broken.begin(), broken.end(), id) != broken.end();
    images.push_back({id, bad ? kPng : RealPng()});
  }
  return skin::WritePack(images);
}

// A font file of `tables`: a table directory, then the tables; only "name" carries data here.
// Each name record: platform, encoding, language, name id, text (UTF-16BE, or Latin-1 for the
// Macintosh platform).
struct NameRecord {
  uint16_t platform, encoding, language, nameId;
  std::string text;
};

inline std::string UInt16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

inline std::string UInt32(uint32_t v) {
  return UInt16(static_cast<uint16_t>(v >> 16)) + UInt16(static_cast<uint16_t>(v & 0xFFFF));
}

inline std::string EncodedName(const NameRecord& r) {
  if (r.platform == 1) return r.text;
  std::string utf16;
  for (const char16_t unit : platform::Utf8ToUtf16(r.text)) utf16 += UInt16(unit);
  return utf16;
}

inline std::string FontWithNames(const std::vector<NameRecord>& records) {
  std::string strings;
  std::string table = UInt16(0) + UInt16(static_cast<uint16_t>(records.size())) +
                      UInt16(static_cast<uint16_t>(6 + 12 * records.size()));
  for (const NameRecord& r : records) {
    const std::string text = EncodedName(r);
    table += UInt16(r.platform) + UInt16(r.encoding) + UInt16(r.language) + UInt16(r.nameId) +
             UInt16(static_cast<uint16_t>(text.size())) +
             UInt16(static_cast<uint16_t>(strings.size()));
    strings += text;
  }
  table += strings;
  const std::string header =
      std::string("\0\1\0\0", 4) + UInt16(1) + UInt16(16) + UInt16(0) + UInt16(0);
  return header + "name" + UInt32(0) + UInt32(12 + 16) +
         UInt32(static_cast<uint32_t>(table.size())) + table;
}

// A font whose family is `family`, in the Windows English record fonts carry.
inline std::string FontOfFamily(const std::string& family) {
  return FontWithNames({{3, 1, 0x0409, 1, family}, {3, 1, 0x0409, 2, "Regular"}});
}

}  // namespace brandsmithtest
