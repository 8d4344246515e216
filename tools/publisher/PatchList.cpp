/*
 * Writes the patch list and reads it back, and fixes how a patch file is named. PatchListDocument
 * and ParsePatchList mirror each other: "/" becomes "\" on the way out and "/" again on the way
 * in. Digests pass through HexDigest and DigestFromHex. The functions share no state, and bad
 * input shows in the return value.
 */
#include "PatchList.h"

#include <pugixml.hpp>

#include <charconv>

#include "Names.h"

namespace publisher {

namespace {

bool SizeFromText(const char* text, int64_t& value) {
  const std::string_view s(text);
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
  // end test refuses it. "-1" parses whole and falls to the sign test.
  return error == std::errc() && end == s.data() + s.size() && value >= 0;
}

}  // namespace

bool DigestFromHex(const std::string& text, Digest& digest) {
  if (text.size() != digest.size() * 2) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    uint8_t byte = 0;
    const auto [end, error] =
        std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, byte, 16);
    // A pair such as "5g" parses as 5 but ends one character early. After a failure the digest may
    // already be partly overwritten, so callers must not use it.
    if (error != std::errc() || end != text.data() + 2 * i + 2) return false;
    digest[i] = byte;
  }
  return true;
}

// The name rests on the two digests alone, so paths with the same change of content share one
// patch file.
std::string PatchFileRel(const Digest& to, const Digest& from) {
  return std::string(kPatchFolder) + "/" + HexDigest(to) + "-" + HexDigest(from) + ".zst";
}

std::string PatchListDocument(const std::vector<PatchEntry>& patches) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<patches>\n";
  for (const PatchEntry& p : patches) {
    std::string path = p.path;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    xml += "\t<patch path=\"" + XmlAttributeEscape(path) + "\" from=\"" + HexDigest(p.from) +
           "\" to=\"" + HexDigest(p.to) + "\" size=\"" + std::to_string(p.size) +
           "\" plainsize=\"" + std::to_string(p.plainSize) + "\"/>\n";
  }
  xml += "</patches>\n";
  return xml;
}

std::optional<std::vector<PatchEntry>> ParsePatchList(const std::string& bytes) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return std::nullopt;
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "patches") return std::nullopt;
  std::vector<PatchEntry> patches;
  for (const pugi::xml_node node : root.children("patch")) {
    PatchEntry p;
    p.path = ToSlashes(node.attribute("path").value());
    // pugixml gives an empty text for a missing attribute, and each of these tests refuses that,
    // so absent and malformed values are handled alike. One bad entry costs only itself.
    if (p.path.empty() || !DigestFromHex(node.attribute("from").value(), p.from) ||
        !DigestFromHex(node.attribute("to").value(), p.to) ||
        !SizeFromText(node.attribute("size").value(), p.size) ||
        !SizeFromText(node.attribute("plainsize").value(), p.plainSize)) {
      continue;
    }
    patches.push_back(std::move(p));
  }
  return patches;
}

}  // namespace publisher
