#include "Names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace publisher {

namespace {

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the bytes are not UTF-8.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text, i, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += hex;
      i += n == 0 ? 1 : n;
      if (n > 1) {  // a C1 control: show all of its bytes
        out.resize(out.size() - 4);
        for (size_t k = i - n; k < i; ++k) {
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[k]));
          out += hex;
        }
      }
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string PathProblem(std::string_view rel) {
  for (size_t i = 0; i < rel.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(rel, i, cp);
    if (n == 0) return "the name is not valid UTF-8, which the file list requires";
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      return "the name holds a control character, which a client cannot request";
    }
    if (cp == '*') return "the name holds \"*\", the separator of batch requests";
    if (cp == '\\') return "the name holds \"\\\", the folder separator of the file list";
    if (cp == ':') return "the name holds \":\", which the launcher's list reader refuses";
    i += n;
  }
  if (rel.size() + std::strlen(kCopySuffix) > kMaxRequestNameBytes) {
    return "the path is " + std::to_string(rel.size()) + " bytes long in UTF-8; with \".bz2\" it " +
           "exceeds the " + std::to_string(kMaxRequestNameBytes) + " bytes a client can request";
  }
  return {};
}

std::string ToSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace publisher
