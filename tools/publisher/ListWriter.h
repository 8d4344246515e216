// The writer of "files.xml": the one place that turns the publisher's entries into list bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace publisher {

using Digest = std::array<uint8_t, 16>;

struct ListEntry {
  bool critical = false;
  bool once = false;
  std::string path;       // relative, UTF-8, "/" separators (written with "\")
  Digest hash{};          // MD5 of the plain file
  int64_t size = 0;       // size of the ".bz2" copy
  int64_t plainSize = 0;  // size of the file itself, the bound of what decoding may produce
  double timestamp = 0;
};

struct ListSelf {
  std::string name;  // the launcher's file name
  Digest hash{};
  int64_t size = 0;
};

// The root element's attribute that carries the newest timestamp the site has ever issued, so
// that a later publish stays above it even after the entry that had it left the list. The
// engine's reader ignores attributes of the root element.
inline constexpr const char* kNewestAttribute = "newest";
// The root element's attribute that names the publisher version that wrote the list, so that an
// operator can tell which publisher made a site.
inline constexpr const char* kPublisherAttribute = "publisher";

// The complete document: UTF-8, the self entry first, then one empty element per entry in the
// order given, attributes "path", "size", "hash", "plainsize", "timestamp", "once". The bytes are
// produced before anything is written, so that a later step (a signature) can work on exactly them.
// `publisherVersion` goes into the root's kPublisherAttribute; `rootAttributes` (name, value)
// follow it in the root element (a signed list's serial and expiry).
using Attributes = std::vector<std::pair<std::string, std::string>>;
std::string FileListDocument(const std::optional<ListSelf>& self,
                             const std::vector<ListEntry>& entries, double newest,
                             const std::string& publisherVersion,
                             const Attributes& rootAttributes = {});

std::string HexDigest(const Digest& digest);
// The double's 64-bit pattern in hexadecimal, lower case, without prefix or leading zeros.
std::string TimestampText(double timestamp);
// Escapes what an XML attribute value in double quotes needs.
std::string XmlAttributeEscape(const std::string& text);

}  // namespace publisher
