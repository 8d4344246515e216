/*
 * Decides whether a list path may be used and returns the first objection found as text, or an
 * empty string when there is none. The path is cut at either kind of slash and each segment is
 * judged alone, for its characters, for device names and for its ending. Only when all segments
 * pass is the whole path compared with the launcher's own folders and files. The code works on
 * text alone and keeps no state, so it never looks at the disk.
 */
#include "engine/ListNames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/HeldDownload.h"
#include "engine/PartFile.h"
#include "engine/Stamp.h"
#include "platform/Text.h"

namespace engine {

namespace {

constexpr std::string_view kWindowsForbidden = "<>\"|?*";

// Device names Windows takes for a device whatever extension follows them (lower case).
constexpr std::array<std::string_view, 28> kDeviceNames = {
    "con",       "prn",       "aux",  "nul",  "com1",      "com2",      "com3",
    "com4",      "com5",      "com6", "com7", "com8",      "com9",      "com\u00b9",
    "com\u00b2", "com\u00b3", "lpt1", "lpt2", "lpt3",      "lpt4",      "lpt5",
    "lpt6",      "lpt7",      "lpt8", "lpt9", "lpt\u00b9", "lpt\u00b2", "lpt\u00b3"};
constexpr std::array<std::string_view, 2> kConsoleNames = {"conin$", "conout$"};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string Quoted(std::string_view text) {
  return "\"" + platform::Printable(text) + "\"";
}

// The name before its first dot, without the spaces Windows drops before an extension.
std::string_view Stem(std::string_view segment) {
  // Without a dot, find gives npos and substr takes the whole segment. "con .tar.gz" is cut to
  // "con " here and to "con" by the loop.
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

// The whole stem must match, so "Con.txt" is a device name but "console.txt" is not.
bool IsDeviceName(std::string_view segment) {
  const std::string stem = platform::AsciiLower(Stem(segment));
  const auto named = [&](std::string_view device) { return stem == device; };
  return std::ranges::any_of(kDeviceNames, named) || std::ranges::any_of(kConsoleNames, named);
}

std::string CharacterProblem(std::string_view segment) {
  // Control characters are looked for in UTF-16 units, as one outside ASCII takes several bytes in
  // UTF-8. The forbidden characters are ASCII, and no byte of a multi-byte sequence is, so the
  // second loop can go byte by byte.
  const std::u16string units = platform::Utf8ToUtf16(segment);
  for (const char16_t unit : units) {
    if (platform::IsControlCharacter(unit)) return "the name holds a control character";
  }
  for (const char c : segment) {
    if (kWindowsForbidden.find(c) != std::string_view::npos)
      return "the name holds \"" + std::string(1, c) + "\", which Windows does not allow in names";
  }
  return {};
}

std::string SegmentProblem(std::string_view segment) {
  if (std::string problem = CharacterProblem(segment); !problem.empty()) return problem;
  if (IsDeviceName(segment)) {
    return Quoted(segment) + " is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, " +
           "CONIN$, CONOUT$), with an extension or without";
  }
  // This also refuses the segments "." and "..", so a path cannot climb out of its folder by them.
  // The empty test guards back().
  if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
    return Quoted(segment) + " ends in a " + (segment.back() == '.' ? "dot" : "space") +
           ", which Windows drops from a name";
  }
  return {};
}

// Compares list paths as Windows names them: either separator, letter case ignored.
bool SameListPath(std::string_view a, std::string_view b) {
  // Folding ASCII case keeps the length, so paths of different size cannot match, and b[i] stays
  // in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsSeparator(a[i]) && IsSeparator(b[i])) continue;
    if (!platform::EqualsIgnoringAsciiCase(a.substr(i, 1), b.substr(i, 1))) return false;
  }
  return true;
}

// Expects a non-empty `stampListPath` to end in kStampName: the record's path is made by swapping
// that ending for the record's name.
std::string WorkingFileProblem(std::string_view path, std::string_view stampListPath) {
  // The whole first segment is compared, so a folder whose name merely begins like a working
  // folder's is accepted.
  const std::string_view first =
      path.substr(0, std::ranges::find_if(path, IsSeparator) - path.begin());
  for (const std::string_view folder :
       {std::string_view(kPartsFolder), std::string_view(kHeldFolder)}) {
    if (platform::EqualsIgnoringAsciiCase(first, folder))
      return Quoted(folder) + " is the launcher's working folder, whose files it removes";
  }
  if (stampListPath.empty()) return {};
  if (SameListPath(path, stampListPath))
    return "it is the launcher's stamp file, which every update overwrites";
  // The record of accepted list serials lies beside the stamp.
  const std::string record =
      std::string(stampListPath.substr(0, stampListPath.size() - std::strlen(kStampName))) +
      kListSerialRecordName;
  if (SameListPath(path, record))
    return "it is the launcher's record of the list serials it accepted, which it rewrites";
  return {};
}

}  // namespace

std::string ListNameProblem(std::string_view path, std::string_view stampListPath) {
  for (size_t start = 0;;) {
    // For "a\b.txt" the segments are [0,1) and [2,7). After a trailing separator `start` equals
    // the size, which gives one empty last segment and ends the loop.
    const size_t end =
        std::min(path.size(),
                 static_cast<size_t>(std::find_if(path.begin() + start, path.end(), IsSeparator) -
                                     path.begin()));
    if (std::string problem = SegmentProblem(path.substr(start, end - start)); !problem.empty())
      return problem;
    if (end == path.size()) break;
    start = end + 1;
  }
  return WorkingFileProblem(path, stampListPath);
}

}  // namespace engine
