/*
 * Builds the list document as one string in memory, by plain appending and without an XML library.
 * Digests and timestamps become hexadecimal text, and the free text in attribute values passes
 * through XmlAttributeEscape before it goes between double quotes. Nothing here keeps state or
 * touches a file, so equal arguments give equal bytes.
 */
#include "ListWriter.h"

#include <cstring>

namespace publisher {

std::string HexDigest(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

std::string TimestampText(double timestamp) {
  uint64_t bits = 0;
  std::memcpy(&bits, &timestamp, sizeof bits);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // The lowest digit comes out first, so each one goes to the front. The body runs before the
  // test, so 0.0 gives "0" and not an empty text; 1.0 gives "3ff0000000000000".
  do {
    text.insert(text.begin(), kDigits[bits & 15]);
    bits >>= 4;
  } while (bits != 0);
  return text;
}

std::string XmlAttributeEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string FileListDocument(const std::optional<ListSelf>& self,
                             const std::vector<ListEntry>& entries, double newest,
                             const std::string& publisherVersion,
                             const Attributes& rootAttributes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<files ";
  xml += kNewestAttribute;
  xml += "=\"" + TimestampText(newest) + "\" ";
  xml += kPublisherAttribute;
  xml += "=\"" + XmlAttributeEscape(publisherVersion) + "\"";
  for (const auto& [name, value] : rootAttributes) {
    xml += " " + name + "=\"" + XmlAttributeEscape(value) + "\"";
  }
  xml += ">\n";
  // Without a self entry the element is left out entirely, not written with empty attributes.
  if (self) {
    xml += "\t<self path=\"" + XmlAttributeEscape(self->name) + "\" hash=\"" +
           HexDigest(self->hash) + "\" size=\"" + std::to_string(self->size) + "\"/>\n";
  }
  for (const ListEntry& e : entries) {
    // The entry is const, so the separators change in a copy: "data/a.txt" is written as
    // "data\a.txt".
    std::string path = e.path;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    xml += e.critical ? "\t<critical" : "\t<normal";
    xml += " path=\"" + XmlAttributeEscape(path) + "\"";
    xml += " size=\"" + std::to_string(e.size) + "\"";
    xml += " hash=\"" + HexDigest(e.hash) + "\"";
    xml += " timestamp=\"" + TimestampText(e.timestamp) + "\"";
    if (e.once) xml += " once=\"once\"";
    // Attributes of our own follow the format's, so a reader that walks them in order meets the
    // ones it knows first.
    xml += " plainsize=\"" + std::to_string(e.plainSize) + "\"";
    xml += " />\n";
  }
  xml += "</files>\n";
  return xml;
}

}  // namespace publisher
