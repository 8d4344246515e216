#include "engine/FileList.h"

#include <pugixml.hpp>

#include <QStringList>

#include <cstring>

#include "platform/Collation.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

namespace engine {

namespace {

const String kXmlErrorCaption = QStringLiteral("Error in XML file!");

void ReportListError(const String& text) {
  platform::MessageBox(text, kXmlErrorCaption, platform::MessageIcon::Error);
}

// The document as text lines joined with LF after every line (CR LF, LF and CR end a line).
std::string JoinLines(platform::TMemoryStream& body) {
  const std::string raw = body.ToString();
  std::string text;
  text.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text.push_back(raw[i]);
      continue;
    }
    text.push_back('\n');
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

// "0x" + value as a signed 64-bit integer, its bits kept as the double.
double TimestampFromText(const char* value) {
  const std::string text = std::string("0x") + value;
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
    throw platform::EConvertError(
        QStringLiteral("'%1' is not a valid integer value").arg(String::fromUtf8(text.c_str())));
  }
  double stamp;
  std::memcpy(&stamp, &bits, sizeof stamp);
  return stamp;
}

bool IsSelfNode(const pugi::xml_node& node) {
  return std::strcmp(node.name(), "self") == 0;
}

}  // namespace

bool FileLessByPath(const File& a, const File& b) {
  if (a.Path.isEmpty() || b.Path.isEmpty()) return a.Path.isEmpty() && !b.Path.isEmpty();
  return platform::CompareUserLocaleIgnoreCase(a.Path, b.Path) < 0;
}

bool IsUnsafeListPath(const String& path) {
  if (path.startsWith(u'\\') || path.startsWith(u'/') || path.contains(u':') ||
      path.contains(QChar(0))) {
    return true;
  }
  String normal = path;
  normal.replace(u'\\', u'/');
  for (const auto& segment : normal.split(u'/')) {
    if (segment == QStringLiteral("..")) return true;
  }
  return false;
}

bool ParseFileList(platform::TMemoryStream& body, FileSet& files, File& self) {
  const std::string text = JoinLines(body);
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_string(text.c_str(), pugi::parse_default);
  if (result.status != pugi::status_ok) {
    ReportListError(String::fromUtf8(result.description()));
    return false;
  }
  if (doc.find_node([](pugi::xml_node n) { return std::strcmp(n.name(), "timestamp") == 0; })) {
    ReportListError(QStringLiteral("Invalid XML (contains <timestamp />)!"));
    return false;
  }

  pugi::xml_node node = doc.document_element().first_child();
  if (node && IsSelfNode(node)) {
    self = File();
    self.Path = Utf8ToWide(node.attribute("path").value());
    if (IsUnsafeListPath(self.Path)) {
      ReportListError(self.Path);
      return false;
    }
    HashFromText(self, node.attribute("hash").value());
    self.Size = node.attribute("size").as_llong(-1);
    node = node.next_sibling();
  } else {
    self = File();
  }

  files.clear();
  for (; node; node = node.next_sibling()) {
    const bool critical = std::strcmp(node.name(), "critical") == 0;
    const bool once = !node.attribute("once").empty();
    const String path = Utf8ToWide(node.attribute("path").value());
    if (IsUnsafeListPath(path)) {
      ReportListError(path);
      return false;
    }
    const int64_t size = node.attribute("size").as_llong(0);
    const pugi::xml_attribute stamp = node.attribute("timestamp");
    const double timestamp = stamp.empty() ? 0.0 : TimestampFromText(stamp.value());
    files.insert(File(critical, once, path, node.attribute("hash").value(), size, timestamp));
  }
  return true;
}

}  // namespace engine
