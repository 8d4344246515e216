#include "engine/FileList.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>

#include "engine/ListNames.h"
#include "platform/Collation.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace engine {

namespace {

const String kXmlErrorCaption = std::string("Error in XML file!");

const String kDroppedEntriesCaption = std::string("Entries listed twice");
// Dropped entries named in their warning box; the rest are counted.
constexpr size_t kDroppedEntriesNamed = 10;

void ReportListError(const String& text) {
  platform::MessageBox(text, kXmlErrorCaption, platform::MessageIcon::Error);
}

// Lines are joined before parsing, so no CR is left for the parser to look for.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_eol;

// The longest "path" value the list may hold: what the text conversions carry without cutting.
constexpr size_t kMaxPathBytes = kConversionBufferUnits - 1;

// The document as text lines joined with LF after every line (CR LF, LF and CR end a line).
std::string JoinLines(const platform::TMemoryStream& body) {
  const std::string_view raw(reinterpret_cast<const char*>(body.Memory()),
                             static_cast<size_t>(body.Size()));
  std::string text;
  text.reserve(raw.size() + 1);
  // Whole runs between CRs at once: a list written on Linux has none.
  for (size_t at = 0; at < raw.size();) {
    const size_t cr = std::min(raw.find('\r', at), raw.size());
    text.append(raw, at, cr - at);
    if (cr == raw.size()) break;
    text.push_back('\n');
    at = cr + 1;
    if (at < raw.size() && raw[at] == '\n') ++at;
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// "0x" + value as a signed 64-bit integer, its bits kept as the double.
double TimestampFromText(const char* value) {
  uint64_t bits = 0;
  size_t digits = 0;
  bool ok = std::strlen(value) > 0;
  for (const char* p = value; ok && *p; ++p) {
    int v = -1;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      v = *p - 'A' + 10;
    if (v < 0) ok = false;
    if (v > 0 || digits > 0) ++digits;
    if (digits > 16) ok = false;
    bits = (bits << 4) | static_cast<uint64_t>(v < 0 ? 0 : v);
  }
  if (!ok) {
    const std::string text = std::string("0x") + value;
    throw platform::EConvertError(
        platform::Format("'%1' is not a valid integer value", platform::ValidUtf8(text.c_str())));
  }
  double stamp;
  std::memcpy(&stamp, &bits, sizeof stamp);
  return stamp;
}

bool IsSelfNode(const pugi::xml_node& node) {
  return std::strcmp(node.name(), "self") == 0;
}

// The entry's path; nothing after a reported refusal. A path too long to convert whole is refused
// before any of it is converted.
std::optional<String> ReadPath(const pugi::xml_node& node, const String& stampListPath) {
  const std::string_view value = node.attribute("path").value();
  if (value.size() > kMaxPathBytes) {
    ReportListError(platform::Format("Path too long (%1 bytes): \"%2...\"",
                                     std::to_string(value.size()), Utf8Start(value)));
    return std::nullopt;
  }
  String path = Utf8ToWide(value);
  if (IsUnsafeListPath(path)) {
    ReportListError(path);
    return std::nullopt;
  }
  if (const std::string problem = ListNameProblem(path, stampListPath); !problem.empty()) {
    ReportListError(platform::Format("\"%1\": %2", platform::Printable(path), problem));
    return std::nullopt;
  }
  return path;
}

// A file entry's size must be given and above 0: 0 is how the local check marks an entry found up
// to date, and a negative size would count backwards.
bool SizeAccepted(const pugi::xml_node& node, const File& entry) {
  const pugi::xml_attribute size = node.attribute("size");
  if (size.empty()) {
    ReportListError(platform::Format("No size for %1", entry.Path));
    return false;
  }
  if (entry.Size <= 0) {
    ReportListError(
        platform::Format("Invalid size \"%1\" for %2", Utf8Start(size.value()), entry.Path));
    return false;
  }
  return true;
}

// The plain size, when given, is a decimal count of bytes and nothing else: a bound the decoders
// hold the entry to must not be read from a text that only starts like a number.
bool PlainSizeAccepted(const pugi::xml_node& node, File& entry) {
  const pugi::xml_attribute plain = node.attribute("plainsize");
  if (plain.empty()) return true;
  if (DecimalCount(plain.value(), entry.PlainSize)) return true;
  ReportListError(
      platform::Format("Invalid plain size \"%1\" for %2", Utf8Start(plain.value()), entry.Path));
  return false;
}

// An infinite or NaN timestamp would become a stamp that no later file is ever newer than.
bool TimestampAccepted(const pugi::xml_node& node, const File& entry) {
  if (std::isfinite(entry.Timestamp)) return true;
  ReportListError(platform::Format("Invalid timestamp \"%1\" for %2",
                                   Utf8Start(node.attribute("timestamp").value()), entry.Path));
  return false;
}

size_t SiblingCount(pugi::xml_node node) {
  size_t count = 0;
  for (; node; node = node.next_sibling()) ++count;
  return count;
}

// Warns of entries left out because an earlier one names the same file under the user's locale:
// the player would miss them while the run reports success. One box names the first few.
void ReportDroppedEntries(const std::vector<std::pair<String, String>>& dropped) {
  if (dropped.empty()) return;
  String text = std::string("These entries name a file listed before them and are left out:");
  for (size_t i = 0; i < dropped.size() && i < kDroppedEntriesNamed; ++i) {
    text += platform::Format("\n\"%1\" (the same name as \"%2\")",
                             platform::Printable(dropped[i].first),
                             platform::Printable(dropped[i].second));
  }
  if (dropped.size() > kDroppedEntriesNamed)
    text += platform::Format("\nand %1 more", dropped.size() - kDroppedEntriesNamed);
  platform::MessageBox(text, kDroppedEntriesCaption, platform::MessageIcon::Warning);
}

// Adds `entries` to `files` in the set's order, so that each goes in at the end instead of being
// placed among 100,000 others. Of entries whose paths sort alike the first listed stays, as
// inserting them one by one in the list's order keeps it; the others are reported.
void AddInKeyOrder(std::vector<SortedFile>& entries, FileSet& files) {
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  const auto before = [&](uint32_t a, uint32_t b) { return FileLess()(entries[a], entries[b]); };
  // A published list is usually in this order already.
  if (!std::ranges::is_sorted(order, before)) std::ranges::stable_sort(order, before);
  const SortedFile* last = nullptr;
  std::vector<std::pair<String, String>> dropped;
  for (const uint32_t index : order) {
    if (last && !FileLess()(*last, entries[index])) {
      dropped.emplace_back(entries[index].Path, last->Path);
      continue;
    }
    last = &*files.emplace_hint(files.end(), std::move(entries[index]));
  }
  ReportDroppedEntries(dropped);
}

// Reads the document's entries in the order listed, and its self entry; false after a reported
// rejection. The document is gone when it returns, before the entries are ordered.
bool ReadEntries(platform::TMemoryStream& body, std::vector<SortedFile>& entries, File& self,
                 const String& stampListPath) {
  std::string text = JoinLines(body);
  // Parsed in place, as far as the first NUL as a string would be, so the document is not copied
  // once more.
  text.resize(std::strlen(text.c_str()));
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (result.status != pugi::status_ok) {
    ReportListError(platform::ValidUtf8(result.description()));
    return false;
  }
  if (doc.find_node([](pugi::xml_node n) { return std::strcmp(n.name(), "timestamp") == 0; })) {
    ReportListError(std::string("Invalid XML (contains <timestamp />)!"));
    return false;
  }

  pugi::xml_node node = doc.document_element().first_child();
  self = File();
  if (node && IsSelfNode(node)) {
    const std::optional<String> path = ReadPath(node, stampListPath);
    if (!path) return false;
    self.Path = *path;
    HashFromText(self, node.attribute("hash").value());
    // An absent size means the copy's size is not known.
    self.Size = node.attribute("size").as_llong(-1);
    node = node.next_sibling();
  }

  entries.reserve(SiblingCount(node));
  for (; node; node = node.next_sibling()) {
    const bool critical = std::strcmp(node.name(), "critical") == 0;
    const bool once = !node.attribute("once").empty();
    std::optional<String> path = ReadPath(node, stampListPath);
    if (!path) return false;
    const int64_t size = node.attribute("size").as_llong(0);
    const pugi::xml_attribute stamp = node.attribute("timestamp");
    const double timestamp = stamp.empty() ? 0.0 : TimestampFromText(stamp.value());
    File entry(critical, once, std::move(*path), node.attribute("hash").value(), size, timestamp);
    if (!SizeAccepted(node, entry) || !PlainSizeAccepted(node, entry) ||
        !TimestampAccepted(node, entry))
      return false;
    entries.emplace_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool FileLessByPath(const File& a, const File& b) {
  if (a.Path.empty() || b.Path.empty()) return a.Path.empty() && !b.Path.empty();
  return platform::CompareUserLocaleIgnoreCase(a.Path, b.Path) < 0;
}

SortedFile::SortedFile(const File& file)
    : File(file), SortKey(platform::UserLocaleSortKey(file.Path)) {}

SortedFile::SortedFile(File&& file)
    : File(std::move(file)), SortKey(platform::UserLocaleSortKey(Path)) {}

bool IsUnsafeListPath(const String& path) {
  if (path.starts_with('\\') || path.starts_with('/') || path.find(':') != std::string::npos ||
      path.find('\0') != std::string::npos) {
    return true;
  }
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  for (auto start = path.begin();; ++start) {
    const auto end = std::find_if(start, path.end(), separator);
    if (std::string_view(start, end) == "..") return true;
    if (end == path.end()) return false;
    start = end;
  }
}

bool ParseFileList(platform::TMemoryStream& body, FileSet& files, File& self,
                   const String& stampListPath) {
  files.clear();
  std::vector<SortedFile> entries;
  if (!ReadEntries(body, entries, self, stampListPath)) return false;
  AddInKeyOrder(entries, files);
  return true;
}

}  // namespace engine
