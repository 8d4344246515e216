/*
 * Checks the values meant for a launcher's settings and recognises picture and font bytes, opening
 * no file and keeping no state. Bad input is reported as text instead of being thrown: the
 * address, name and length checks return an empty string for a good value, while
 * ConnectionsFromOption and NormalizedGamePath return the converted value and write the complaint
 * to `problem`. Web addresses all go through ParseAddress, which stops at the first part it
 * refuses. FontFamilyName finds its table through NameTable, and both compare offsets from the
 * font with the buffer's size before reading there.
 */
#include "brandsmith/Validation.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/SettingsFormat.h"
#include "engine/ConnectionSetting.h"
#include "platform/Text.h"

namespace brandsmith {

namespace {

// The sfnt container: a table directory at offset 12, 16 bytes a table; the naming table's
// records, 12 bytes each, at offset 6 of it.
constexpr size_t kTableDirectoryStart = 12;
// Four fields of four bytes: tag, checksum, offset and length. NameTable reads all but the
// checksum.
constexpr size_t kTableRecordSize = 16;
// Three two-byte fields come first: the format, the number of records, and where the string
// storage starts.
constexpr size_t kNameRecordStart = 6;
// Six two-byte fields: platform, encoding, language, name id, length, and offset within the string
// storage.
constexpr size_t kNameRecordSize = 12;
constexpr uint16_t kFamilyNameId = 1;
constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformMacintosh = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kWindowsEnglishUs = 0x0409;

// Does not check its range: the caller must know that `at + 1` lies inside `bytes`. BigEndian32
// likewise needs four bytes. The casts to uint8_t keep bytes from 0x80 up from being sign-extended
// into the upper half.
uint16_t BigEndian16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(BigEndian16(bytes, at)) << 16 | BigEndian16(bytes, at + 2);
}

// The naming table's bytes, or nothing when the font has none that fits.
std::string_view NameTable(std::string_view font) {
  if (font.size() < kTableDirectoryStart) return {};
  const size_t tables = BigEndian16(font, 4);
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = kTableDirectoryStart + i * kTableRecordSize;
    // The table count comes from the font, so a count larger than the file holds ends the search
    // here instead of reading past the end. The second record, for example, lies at 28 and needs
    // 44 bytes.
    if (record + kTableRecordSize > font.size()) return {};
    if (font.substr(record, 4) != "name") continue;
    const size_t offset = BigEndian32(font, record + 8);
    const size_t length = BigEndian32(font, record + 12);
    // The offset is tested first so that the subtraction cannot wrap; adding offset and length
    // instead could overflow where size_t has 32 bits.
    if (offset > font.size() || length > font.size() - offset) return {};
    return font.substr(offset, length);
  }
  return {};
}

// How much a family record is preferred (lower is better); nothing for a record not taken.
std::optional<int> FamilyRank(uint16_t platform, uint16_t encoding, uint16_t language) {
  // Encodings 1 and 10 are the Windows platform's Unicode ones, which DecodeName can read as
  // UTF-16; names in its other encodings are passed over.
  if (platform == kPlatformWindows && (encoding == 1 || encoding == 10)) {
    return language == kWindowsEnglishUs ? 0 : 1;
  }
  if (platform == kPlatformUnicode) return 2;
  // Encoding 0 is Roman, with one byte a character, and language 0 is English. These names serve
  // when no Windows or Unicode record gives a usable one.
  if (platform == kPlatformMacintosh && encoding == 0) return language == 0 ? 3 : 4;
  return std::nullopt;
}

String DecodeName(std::string_view text, uint16_t platform) {
  std::u16string units;
  if (platform == kPlatformMacintosh) {
    for (const char c : text) units += static_cast<char16_t>(static_cast<uint8_t>(c));
  } else {
    // Two bytes make a unit, high byte first; the bound drops an odd last byte instead of reading
    // beyond the text.
    for (size_t i = 0; i + 1 < text.size(); i += 2) units += BigEndian16(text, i);
  }
  return platform::Utf16ToUtf8(units);
}

bool HasControlCharacter(const String& text) {
  for (const char c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Spaces, tabs and line breaks cut from both ends, as a name read from a font may carry them.
String Trimmed(const String& text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  // Text that is all white space, or empty, ends here; past this point find_last_not_of is sure to
  // find something too.
  if (first == String::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// An address taken apart as a strict reading of RFC 3986 does; `valid` is false for anything that
// reading refuses (a missing or malformed scheme, a space, a bad percent escape, a bad port).
struct Address {
  // Set as ParseAddress's last step. The other fields may already be filled when an address is
  // refused, so look at this one first.
  bool valid = false;
  String scheme;
  String host;
  bool hasQuery = false;
  bool hasFragment = false;
};

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~").find(c) != std::string_view::npos ||
         static_cast<uint8_t>(c) >= 0x80;  // a non-ASCII character, written as it is
}

bool IsSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether every character of `part` is unreserved, a sub-delimiter, one of `extra` or a whole
// percent escape.
bool AllowedCharacters(std::string_view part, std::string_view extra) {
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      // An escape cut short by the end of the part is refused: "%4" fails, "%41" passes. The step
      // of 2, with the loop's own, then moves past both digits.
      if (i + 2 >= part.size() || !IsHexDigit(part[i + 1]) || !IsHexDigit(part[i + 2]))
        return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// An empty port passes, as RFC 3986 allows a colon with nothing after it.
bool ValidPort(std::string_view port) {
  constexpr unsigned kMaxPort = 65535;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so `value` is at most 65535 before the next multiplication and a
    // long run of digits cannot overflow it.
    if (value > kMaxPort) return false;
  }
  return true;
}

bool ValidHost(std::string_view host) {
  // A bracketed host is an IPv6 address, checked for its characters but not its structure; "[]" is
  // refused. Other hosts may not hold a colon. An empty host passes here, and
  // WebPageAddressProblem turns it down.
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    return !inner.empty() &&
           inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  return AllowedCharacters(host, "");
}

Address ParseAddress(std::string_view text) {
  Address address;
  const size_t colon = text.find(':');
  // A colon in first place would leave the scheme empty, and scheme[0] is read below.
  if (colon == std::string_view::npos || colon == 0) return address;
  const std::string_view scheme = text.substr(0, colon);
  const auto schemeCharacter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (!((scheme[0] >= 'A' && scheme[0] <= 'Z') || (scheme[0] >= 'a' && scheme[0] <= 'z')))
    return address;
  for (const char c : scheme)
    if (!schemeCharacter(c)) return address;
  // Lower case lets callers compare with "http" and "https" however the scheme was typed.
  address.scheme = platform::AsciiLower(scheme);
  std::string_view rest = text.substr(colon + 1);

  // The fragment must come off before the query: a "?" after the "#" belongs to the fragment. With
  // both gone, a "/" inside either cannot be taken for the end of the host.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    address.hasFragment = true;
    if (!AllowedCharacters(rest.substr(hash + 1), ":@/?")) return address;
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    address.hasQuery = true;
    if (!AllowedCharacters(rest.substr(question + 1), ":@/?")) return address;
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // substr throws when it starts at npos, so an address with no path gets an empty rest
    // explicitly.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Splits at the last "@"; an earlier one stays in the user part, where it is not allowed, so
    // two of them refuse the address.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (!AllowedCharacters(authority.substr(0, at), ":")) return address;
      authority.remove_prefix(at + 1);
    }
    // The last colon starts a port only if no "]" follows it. In "[::1]:80" it does, giving port
    // 80; in "[::1]" it is part of the IPv6 address and the whole text stays the host.
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos &&
        authority.find(']', portColon) == std::string_view::npos) {
      if (!ValidPort(authority.substr(portColon + 1))) return address;
      authority = authority.substr(0, portColon);
    }
    if (!ValidHost(authority)) return address;
    address.host = authority;
  }
  if (!AllowedCharacters(rest, ":@/")) return address;
  address.valid = true;
  return address;
}

String Quoted(const String& text) {
  return '"' + text + '"';
}

}  // namespace

// An empty address is a problem here, so a caller for whom empty means "none" must settle that
// before asking. `what` names the setting in the message.
String WebPageAddressProblem(const String& what, const String& address) {
  const Address url = ParseAddress(address);
  if (address.empty() || !url.valid || (url.scheme != "http" && url.scheme != "https") ||
      url.host.empty()) {
    return platform::Format("the %1 must be an http:// or https:// address with a host, not %2",
                            what, Quoted(address));
  }
  return {};
}

String ServerAddressProblem(const String& address) {
  const String what = std::string("server address");
  if (String problem = WebPageAddressProblem(what, address); !problem.empty()) return problem;
  const Address url = ParseAddress(address);
  // Tested before the ending: a query or fragment may itself end in "/", and only without them
  // does the last character belong to the path.
  if (url.hasQuery || url.hasFragment) {
    return platform::Format("the server address must not carry a query or fragment: %1",
                            Quoted(address));
  }
  if (!address.ends_with('/')) {
    return platform::Format("the server address must end with \"/\": %1", Quoted(address));
  }
  return {};
}

String NewsAddressProblem(const String& address) {
  return WebPageAddressProblem(std::string("news address"), address);
}

// `skipShortcut` excuses an empty name alone; a name that is given must still be fit to be a file
// name.
String ShortcutNameProblem(const String& name, bool skipShortcut) {
  if (name.empty()) {
    return skipShortcut ? String()
                        : std::string(
                              "the shortcut name is empty (give --shortcut NAME, or "
                              "--no-shortcut)");
  }
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    return platform::Format("the shortcut name must be a file name, without \"/\" or \"\\\": %1",
                            Quoted(name));
  }
  if (HasControlCharacter(name)) {
    return std::string("the shortcut name contains a control character");
  }
  return {};
}

String FieldLengthProblem(const String& what, const String& text) {
  // Counted in UTF-16 units, not in the bytes of `text`: a character outside the basic plane is 4
  // bytes in UTF-8 but 2 units. A text of exactly the maximum length passes.
  const size_t units = platform::Utf16Length(text);
  if (units <= config::kMaxFieldLength) return {};
  return platform::Format("the %1 is too long: %2 UTF-16 code units, at most %3", what, units,
                          config::kMaxFieldLength);
}

// Returns 0 both for empty text, meaning the default, and for a refusal. `problem` is written only
// on refusal, so it must be empty beforehand for the caller to tell the two apart.
int ConnectionsFromOption(const String& text, String* problem) {
  if (text.empty()) return 0;
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading minus and stops quietly at the first character it cannot use, so
  // "-0" and "8x" need these tests. A number too large for int consumes all its digits and is
  // caught by `error`.
  const bool digitsOnly = text[0] >= '0' && text[0] <= '9' && stop == end;
  if (digitsOnly && error == std::errc() && engine::IsAllowedConnections(value)) return value;
  *problem = platform::Format(
      "--connections takes a whole number from %1 to %2 (\"\" for the default, %2), not %3",
      engine::kMinConnections, engine::kMaxConnections, Quoted(text));
  return 0;
}

// Returns the path as it is stored: parts joined by single backslashes, with empty and "." parts
// dropped. "./bin//game.exe" becomes "bin\game.exe". On refusal the result is empty and `problem`
// says why.
String NormalizedGamePath(const String& path, String* problem) {
  const auto refuse = [&](const String& why) {
    *problem = platform::Format("the game path %1 %2", Quoted(path), why);
    return String();
  };
  if (path.empty()) return refuse(std::string("is empty"));
  if (HasControlCharacter(path)) return refuse(std::string("contains a control character"));
  if (path.starts_with('/') || path.starts_with('\\')) {
    return refuse(std::string("must be relative to the launcher's folder, not rooted"));
  }
  if (path.find(':') != std::string::npos)
    return refuse(std::string("must not name a drive (no \":\")"));
  if (path.ends_with('/') || path.ends_with('\\')) {
    return refuse(std::string("names a folder, not a program"));
  }
  String stored;
  // `start` moves one past each separator, so after the last part it is size + 1 and the loop
  // ends.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find_first_of("/\\", start);
    if (end == String::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(start, end - start);
    start = end + 1;
    // Compared with a whole part, so a name that merely contains two dots, such as "a..b", is
    // accepted.
    if (part == "..") {
      return refuse(std::string("must stay inside the launcher's folder (no \"..\")"));
    }
    if (part.empty() || part == ".") continue;
    if (!stored.empty()) stored += '\\';
    stored += part;
  }
  // Reached by a path made of nothing but "." parts and separators.
  if (stored.empty()) return refuse(std::string("names no program"));
  // Cleared on success, so an old complaint in `problem` is not taken for one about this path.
  problem->clear();
  return stored;
}

bool HasPngSignature(std::string_view bytes) {
  return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

bool HasFontSignature(std::string_view bytes) {
  // The length is given because the signature starts with a zero byte: as a plain literal it would
  // be an empty text, which any input starts with.
  return bytes.starts_with(std::string_view("\0\1\0\0", 4)) || bytes.starts_with("OTTO") ||
         bytes.starts_with("true");
}

String FontFamilyName(std::string_view bytes) {
  const std::string_view table = NameTable(bytes);
  // An absent table comes back empty and ends here too; the two reads below need the first 6
  // bytes.
  if (table.size() < kNameRecordStart) return {};
  const size_t count = BigEndian16(table, 2);
  const size_t strings = BigEndian16(table, 4);
  String best;
  int best_rank = std::numeric_limits<int>::max();
  for (size_t i = 0; i < count; ++i) {
    const size_t record = kNameRecordStart + i * kNameRecordSize;
    if (record + kNameRecordSize > table.size()) break;
    const uint16_t platform = BigEndian16(table, record);
    const auto rank =
        FamilyRank(platform, BigEndian16(table, record + 2), BigEndian16(table, record + 4));
    // On equal rank the earlier record stays. Once a name of rank 0 is held, no later record can
    // replace it.
    if (BigEndian16(table, record + 6) != kFamilyNameId || !rank || *rank >= best_rank) continue;
    const size_t length = BigEndian16(table, record + 8);
    // Offsets count from the string storage, not from the table: with two records the storage can
    // start at 6 + 2 * 12 = 30, and a record's offset of 10 then means byte 40 of the table.
    const size_t offset = strings + BigEndian16(table, record + 10);
    if (offset > table.size() || length > table.size() - offset) continue;
    const String name = Trimmed(DecodeName(table.substr(offset, length), platform));
    // `best_rank` changes only after a name has passed, so an unusable record of a better rank
    // does not shut out a good one of a lesser rank.
    if (name.empty() || HasControlCharacter(name)) continue;
    best = name;
    best_rank = *rank;
  }
  // Empty when no record gave a usable name.
  return best;
}

}  // namespace brandsmith
