// One entry of the file list, and the small helpers that build entries from list text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/String.h"
#include "platform/System.h"

namespace engine {

using platform::String;
using Digest = std::array<uint8_t, 16>;

// Where a patch for an entry would start: its local file, which the local check found out of date,
// by digest and as it looked then; and, once one is chosen, the patch that rebuilds the entry
// from it.
struct PatchPlan {
  Digest from{};
  platform::os::FileIdentity local;
  int64_t size = 0;       // of the patch file; 0 while none is chosen
  int64_t plainSize = 0;  // of the file it rebuilds
};

// A game file as the server lists it. The default record is the end marker of a work list.
// Size 0 marks an entry found up to date (the local check removes those).
struct File {
  bool Critical = false;
  bool Once = false;
  String Path;  // relative, folders separated by "\"
  Digest Hash{};
  int64_t Size = 0;  // size of the compressed copy on the server
  double Timestamp = 0;
  int64_t PlainSize = -1;            // of the file itself; -1 when the list does not say
  std::shared_ptr<PatchPlan> Patch;  // of an entry the local check found out of date
  // A patch was chosen to rebuild the entry instead of fetching its copy.
  bool Patched() const { return Patch && Patch->size > 0; }

  File() = default;
  // Decodes the first 32 characters of `hashText`; raises "Invalid hash: " + text otherwise.
  File(bool critical, bool once, String path, std::string_view hashText, int64_t size,
       double timestamp);
};

// Sets file.Hash from exactly 32 hexadecimal digits; raises "Invalid hash: " + text otherwise.
void HashFromText(File& file, std::string_view text);
// A count of bytes written in decimal digits and nothing else, below 10^18 so that sums of a few
// stay below 2^63; false for any other text.
bool DecimalCount(std::string_view text, int64_t& count);

// Text conversions limited to 4,095 units (UTF-16) or bytes (UTF-8); a longer result is cut to
// that and reported with the "Too long: " warning, which shows the input's start and length.
// Only as much of the input as can fit is ever converted.
String Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(const String& text);

constexpr int kConversionBufferUnits = 4096;
// How much of an over-long input the "Too long: " warning shows.
constexpr int kTooLongShownUnits = 80;
// The start of UTF-8 `bytes` that a message about an over-long text shows.
String Utf8Start(std::string_view bytes);

}  // namespace engine
