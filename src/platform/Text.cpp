/*
 * Checks, converts and measures UTF-8 text and fills numbered patterns. The functions that walk
 * UTF-8 share one decoder, DecodeAt, and step by the length it reports, or by a single byte where
 * it reports 0, so malformed input still moves the walk forward and each bad byte is handled by
 * itself. The ASCII helpers work on single bytes; this leaves other characters alone, because all
 * their bytes are 0x80 or above. Format in the header turns its arguments into text, numbers
 * through NumberText, and hands them to Substitute.
 */
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr int kMaxMarker = 99;

// The character that starts `text` at `at` and its length in bytes; length 0 when the bytes there
// are not a well-formed character (overlong, a surrogate, beyond U+10FFFF, or cut short).
struct Decoded {
  char32_t code = 0;
  size_t length = 0;
};

// Needs `at` below text.size(), as the lead byte is read unchecked. For E2 82 AC the lead gives
// length 3 and the bits 2; the two bytes after it shift in six bits each: 0x82, then 0x20AC.
Decoded DecodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t code = 0;
  // The smallest code that needs this many bytes: C0 80 decodes to 0, which is below 0x80, and is
  // refused as overlong.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // Comes before the following bytes are read, so a character cut short at the end is not read
  // past the view.
  if (text.size() - at < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// Makes no check for surrogates or the upper limit: the callers pass codes that are already valid.
// U+20AC gives 2, 2 and 0x2C as its bit groups, hence E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
char AsciiLowerChar(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Decoded d = DecodeAt(bytes, at);
    if (d.length == 0) {
      AppendUtf8(out, kReplacement);
      ++at;
    } else {
      out.append(bytes.substr(at, d.length));
      at += d.length;
    }
  }
  return out;
}

bool IsControlCharacter(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    const size_t length = d.length == 0 ? 1 : d.length;
    if (d.length != 0 && !IsControlCharacter(d.code)) {
      out.append(text.substr(at, length));
    } else {
      // Each byte of the character is escaped, so the control U+0085, stored as C2 85, comes out
      // as \xC2\x85.
      for (size_t i = at; i < at + length; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
        out += hex;
      }
    }
    at += length;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    Decoded d = DecodeAt(text, at);
    at += d.length == 0 ? 1 : d.length;
    if (d.length == 0) d.code = kReplacement;
    if (d.code >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and
      // whose lower ten bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((d.code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((d.code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The increment inside takes the low half too, so the loop goes on behind the pair. D83D
      // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    at += d.length == 0 ? 1 : d.length;
    // Only four-byte characters lie above U+FFFF and need two units; a bad byte counts as 1, like
    // the U+FFFD that Utf8ToUtf16 puts in its place.
    units += d.length == 4 ? 2 : 1;
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view text, size_t units) {
  size_t at = 0;
  while (at < text.size()) {
    const Decoded d = DecodeAt(text, at);
    const size_t width = d.length == 4 ? 2 : 1;
    // With one unit left before a four-byte character the walk stops, and the result is one unit
    // shorter than allowed.
    if (width > units) break;
    units -= width;
    at += d.length == 0 ? 1 : d.length;
  }
  return text.substr(0, at);
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  return true;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at every position and the loop would not end.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

namespace detail {

std::string NumberText(long long value) {
  return std::to_string(value);
}
std::string NumberText(unsigned long long value) {
  return std::to_string(value);
}

std::string NumberText(double value) {
  char text[32];
  // Six significant digits: 1234567.0 becomes 1.23457e+06.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Reads one or two digits after a percent sign and takes the value of that number, counted from 1.
// With three values "%12" is marker 12, not marker 1 and a "2", so it is copied as it stands, and
// so is "%0".
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    const auto digit = [&](size_t i) {
      return i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9';
    };
    if (c != '%' || !digit(at + 1)) {
      out += c;
      ++at;
      continue;
    }
    int marker = pattern[at + 1] - '0';
    size_t end = at + 2;
    if (digit(end) && marker * 10 + (pattern[end] - '0') <= kMaxMarker) {
      marker = marker * 10 + (pattern[end] - '0');
      ++end;
    }
    if (marker >= 1 && static_cast<size_t>(marker) <= values.size()) {
      out += values.begin()[marker - 1];
    } else {
      out.append(pattern.substr(at, end - at));
    }
    at = end;
  }
  return out;
}

}  // namespace detail

}  // namespace platform
