/*
 * Turns the bytes of a site's list into a PreviousList. ReadPreviousList loads the file and adds
 * advice to any refusal from ParseList, which goes over the bytes twice. The launcher's reader
 * comes first: it decides whether the list is accepted and supplies the entries, while a temporary
 * message box handler collects its errors for the text of the refusal. pugixml then reads the
 * attributes kept for the publisher, and its plain sizes only complete entries that the first pass
 * created.
 */
#include "PreviousList.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Names.h"
#include "Support.h"
#include "engine/FileList.h"
#include "engine/ListFreshness.h"
#include "platform/Files.h"
#include "platform/MemoryStream.h"
#include "platform/MessageBox.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

// Reads a double from the hexadecimal digits of its bit pattern, which keeps the value exact where
// decimal text could round it: "3ff0000000000000" gives 1.0. Another character, a 17th digit or a
// non-finite result gives 0, which cannot raise the maximum the caller keeps.
double TimestampFromBits(const char* text) {
  uint64_t bits = 0;
  size_t digits = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0 || ++digits > 16) return 0;
    bits = (bits << 4) | static_cast<uint64_t>(v);
  }
  double value = 0;
  // Copying the bytes keeps the pattern; a conversion would turn the integer's value into a double
  // instead.
  std::memcpy(&value, &bits, sizeof value);
  return std::isfinite(value) ? value : 0;
}

}  // namespace

PreviousList ReadPreviousList(const fs::path& site) {
  PreviousList previous;
  const fs::path listPath = site / kListName;
  std::error_code ec;
  if (!fs::exists(listPath, ec)) return previous;

  std::ifstream in(listPath, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened leaves the stream neither good nor at its end, so it is refused
  // and not taken for an empty list.
  if (!in.good() && !in.eof())
    throw Refusal("cannot read the previous list " + platform::Utf8Path(listPath));
  try {
    return ParseList(bytes, "the previous list " + platform::Utf8Path(listPath));
  } catch (const Refusal& e) {
    throw Refusal(e.what() + std::string("; nothing was published. Repair or remove it and "
                                         "publish again"));
  }
}

PreviousList ParseList(const std::string& bytes, const std::string& where) {
  PreviousList previous;
  platform::TMemoryStream body;
  body.Write(bytes.data(), bytes.size());
  engine::FileSet files;
  engine::File self;
  std::vector<std::string> reports;
  // A warning (entries a launcher takes for one, under this locale) rejects nothing: the names
  // are checked again, under every locale, before this publish writes its own list.
  auto previousHandler = platform::SetMessageBoxHandler([&reports](const platform::String& text,
                                                                   const platform::String& caption,
                                                                   platform::MessageIcon icon) {
    if (icon != platform::MessageIcon::Warning) reports.push_back((caption + ": " + text));
  });
  bool accepted = false;
  try {
    accepted = engine::ParseFileList(body, files, self);
  } catch (const std::exception& e) {
    // An exception becomes one more report, so control still reaches the line that restores the
    // caller's handler.
    reports.push_back(e.what());
  }
  platform::SetMessageBoxHandler(std::move(previousHandler));
  if (!accepted || !reports.empty()) {
    std::string why;
    for (const std::string& r : reports) why += (why.empty() ? "" : "; ") + r;
    throw Refusal(where + " is rejected by the launcher's list reader (" + why + ")");
  }

  for (const engine::File& f : files) {
    PreviousEntry entry{f.Hash, f.Size, f.Timestamp, f.Critical, f.Once};
    // An infinite time would stay the maximum for good, and no later publish could issue a greater
    // one.
    if (std::isfinite(f.Timestamp)) previous.newest = std::max(previous.newest, f.Timestamp);
    previous.entries[ToSlashes(engine::WideToUtf8(f.Path))] = entry;
  }
  if (!self.Path.empty()) {
    previous.self = ListSelf{engine::WideToUtf8(self.Path), self.Hash, self.Size};
  }
  // The root's "newest" attribute remembers timestamps of entries that have since left the list.
  pugi::xml_document doc;
  if (doc.load_buffer(bytes.data(), bytes.size())) {
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_attribute newest = root.attribute(kNewestAttribute);
    if (newest) previous.newest = std::max(previous.newest, TimestampFromBits(newest.value()));
    previous.publisher = root.attribute(kPublisherAttribute).value();
    if (const pugi::xml_attribute serial = root.attribute(engine::kListSerialAttribute)) {
      previous.serial = engine::SerialFromText(serial.value());
      // A missing serial is fine and stays unset; one that is there but unreadable is refused,
      // because the next serial is chosen from it.
      if (!previous.serial) {
        throw Refusal(where + " has the serial \"" + Printable(serial.value()) +
                      "\", which is not a decimal number");
      }
    }
    // The launcher's reader leaves out what only the publisher uses.
    for (const pugi::xml_node node : root.children()) {
      const pugi::xml_attribute plainSize = node.attribute("plainsize");
      const auto entry = previous.entries.find(ToSlashes(node.attribute("path").value()));
      // An entry without the attribute keeps plainSize unset, which Refresh later refuses.
      if (plainSize && entry != previous.entries.end()) {
        entry->second.plainSize = plainSize.as_llong(-1);
      }
    }
  }
  return previous;
}

}  // namespace publisher
