/*
 * Decides from the serial and expiry on a file list's root element whether the list may be
 * accepted, and remembers the highest serial recorded. SerialGuard::Check reads both attributes,
 * loads the serial kept on disk and lets FreshnessProblem judge them against the given time; an
 * empty text means the list passes. Record then stores the accepted serial, so it belongs after a
 * Check, whose results it uses through accepted_ and recorded_. Times are handled as seconds since
 * 1970 in UTC.
 */
#include "engine/ListFreshness.h"

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace engine {

namespace {

namespace chrono = std::chrono;

// What the record may hold: a serial's digits and a line end.
constexpr size_t kMaxRecordBytes = 32;

// The number in text[at, at + digits), all of them decimal digits.
std::optional<int> Digits(std::string_view text, size_t at, size_t digits) {
  // There is no bounds check here: the caller must know that the text reaches at + digits.
  // UtcTimeFromText makes sure of it with HasShape.
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Checks the length and the fixed punctuation. A "d" in the pattern lets any character through;
// Digits refuses those that are not decimal.
bool HasShape(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] != 'd' && text[i] != kShape[i]) return false;
  }
  return true;
}

std::string TwoDigits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// The list cut after its root element's start tag and closed there: the root's attributes without
// parsing every entry a second time. Nothing when the prolog holds more than the declaration,
// processing instructions and comments (a document type); the whole list is parsed then.
std::optional<std::string> RootElementOnly(std::string_view list) {
  // A UTF-8 byte order mark takes three bytes and is stepped over.
  size_t at = list.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    at = list.find('<', at);
    if (at == list.npos) return std::nullopt;
    const std::string_view rest = list.substr(at);
    // Instructions and comments are skipped as a whole, so that a "<" inside one is not taken for
    // the root element.
    const char* end = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : nullptr;
    if (!end) break;
    at = list.find(end, at);
    if (at == list.npos) return std::nullopt;
    at += std::strlen(end);
  }
  // Comments have been skipped by now, so this is a document type, whose own declarations a simple
  // search for the root's tag could mistake.
  if (list.substr(at).starts_with("<!")) return std::nullopt;
  const size_t nameEnd = std::min(list.find_first_of(" \t\r\n/>", at + 1), list.size());
  char quote = 0;
  for (size_t i = nameEnd; i < list.size(); ++i) {
    const char c = list[i];
    // Inside a quoted attribute value ">" is ordinary text and does not end the tag; the other
    // kind of quote is ordinary there too.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      std::string document(list.substr(0, i + 1));
      // A root that closes itself needs no end tag; adding one would make the document malformed.
      if (list[i - 1] != '/') {
        document += "</" + std::string(list.substr(at + 1, nameEnd - at - 1)) + ">";
      }
      return document;
    }
  }
  // The start tag never ended. The caller then parses the whole list, and the parser reports the
  // error.
  return std::nullopt;
}

String SerialText(uint64_t serial) {
  return std::string(std::to_string(serial));
}

}  // namespace

std::optional<uint64_t> SerialFromText(std::string_view text) {
  uint64_t value = 0;
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Signs, spaces and empty text
  // are refused here, and a 20-digit number above that value by from_chars below. Leading zeros
  // are allowed: "007" is 7.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> UtcTimeFromText(std::string_view text) {
  // The fixed offsets below are valid only for text of this exact shape.
  if (!HasShape(text)) return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const chrono::year_month_day date{chrono::year(*year),
                                    chrono::month(static_cast<unsigned>(*month)),
                                    chrono::day(static_cast<unsigned>(*day))};
  // date.ok() refuses days the calendar lacks, such as 30 February. A leap second written as 60 is
  // refused as well.
  if (*year < 1970 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const auto days = chrono::sys_days(date).time_since_epoch();
  // "1970-01-02T00:00:05Z" is one whole day and 5 seconds, 86400 + 5 = 86405.
  return chrono::duration_cast<chrono::seconds>(days).count() + *hour * 3600 + *minute * 60 +
         *second;
}

std::string UtcTimeText(int64_t seconds) {
  const chrono::sys_seconds time{chrono::seconds(seconds)};
  // Rounding down, not towards zero, keeps the time of day from being negative: -1 becomes
  // 1969-12-31 with 23:59:59 left over.
  const auto days = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date(days);
  const chrono::hh_mm_ss clock(time - days);
  return std::to_string(static_cast<int>(date.year())) + "-" +
         TwoDigits(static_cast<unsigned>(date.month())) + "-" +
         TwoDigits(static_cast<unsigned>(date.day())) + "T" +
         TwoDigits(static_cast<unsigned>(clock.hours().count())) + ":" +
         TwoDigits(static_cast<unsigned>(clock.minutes().count())) + ":" +
         TwoDigits(static_cast<unsigned>(clock.seconds().count())) + "Z";
}

int64_t UtcNow() {
  return chrono::duration_cast<chrono::seconds>(chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadListFreshness(std::string_view list, ListFreshness& freshness, String& problem) {
  // Clearing first lets an absent attribute stay empty. Absence is no error at this point;
  // FreshnessProblem decides what it means.
  freshness = {};
  const std::optional<std::string> rootOnly = RootElementOnly(list);
  // The view points into rootOnly, which must live until parsing is done. When the cut succeeded,
  // only the root's tag is parsed, so a malformed entry further on is not noticed here.
  const std::string_view document = rootOnly ? std::string_view(*rootOnly) : list;
  pugi::xml_document doc;
  if (!doc.load_buffer(document.data(), document.size(), pugi::parse_default,
                       pugi::encoding_utf8)) {
    problem = std::string("The file list is not a well-formed document.");
    return false;
  }
  const pugi::xml_node root = doc.document_element();
  if (const pugi::xml_attribute serial = root.attribute(kListSerialAttribute)) {
    freshness.serial = SerialFromText(serial.value());
    // An attribute that is present but unreadable rejects the list; it is not treated as if it
    // were absent.
    if (!freshness.serial) {
      problem = platform::Format("The file list's serial \"%1\" is not a decimal number.",
                                 platform::ValidUtf8(serial.value()));
      return false;
    }
  }
  if (const pugi::xml_attribute expires = root.attribute(kListExpiresAttribute)) {
    freshness.expires = UtcTimeFromText(expires.value());
    if (!freshness.expires) {
      problem = platform::Format(
          "The file list's expiry \"%1\" is not a UTC time (YYYY-MM-DDTHH:MM:SSZ).",
          platform::ValidUtf8(expires.value()));
      return false;
    }
  }
  return true;
}

String FreshnessProblem(const ListFreshness& freshness, std::optional<uint64_t> recorded,
                        int64_t now) {
  // This case must come before the comparison below, which reads freshness.serial without testing
  // it again.
  if (recorded && !freshness.serial) {
    return platform::Format(
        "The file list carries no serial, but this launcher has already accepted a list with "
        "serial %1. The server offers an outdated list; nothing was changed.",
        SerialText(*recorded));
  }
  // An equal serial passes, so the same list can be accepted at every run: with 12 recorded, 11 is
  // refused while 12 and 13 pass. Without a record no serial is refused.
  if (recorded && *freshness.serial < *recorded) {
    return platform::Format(
        "The file list is older than one this launcher has already accepted: its serial is %1, "
        "the launcher's is %2. The server offers an outdated list; nothing was changed.",
        SerialText(*freshness.serial), SerialText(*recorded));
  }
  // The allowance covers a local clock that runs ahead. A list without an expiry passes this test
  // at any time.
  if (freshness.expires && now > *freshness.expires + kExpiryClockSkewSeconds) {
    return platform::Format(
        "The file list expired at %1 (this computer's clock says %2). The server offers a list "
        "its publisher no longer vouches for; nothing was changed.",
        std::string(UtcTimeText(*freshness.expires)), std::string(UtcTimeText(now)));
  }
  return String();
}

std::optional<uint64_t> ReadSerialRecord(const String& path) {
  if (!platform::FileExists(path)) return std::nullopt;
  const int fd = platform::os::OpenFileForReading(path);
  if (fd < 0) return std::nullopt;
  // The one byte beyond the limit shows a file that is too long: its text then exceeds the 20
  // digits SerialFromText accepts and gives nothing.
  char bytes[kMaxRecordBytes + 1];
  size_t got = 0;
  for (int64_t n; got < sizeof bytes &&
                  (n = platform::os::ReadSome(fd, bytes + got, sizeof bytes - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  platform::os::CloseFile(fd);
  std::string_view text(bytes, got);
  // WriteSerialRecord ends the number with a line break, which SerialFromText would refuse.
  if (text.ends_with('\n')) text.remove_suffix(1);
  return SerialFromText(text);
}

void WriteSerialRecord(const String& path, uint64_t serial) {
  const std::string text = std::to_string(serial) + "\n";
  const std::string error = platform::os::ReplaceFileWhole(path, {text}, false);
  // Failure raises here, whereas a record that cannot be read merely gives nothing.
  if (!error.empty()) {
    throw platform::EFCreateError(
        platform::Format("Cannot create file %1. %2", path, platform::ValidUtf8(error.c_str())));
  }
}

String SerialGuard::Check(std::string_view list, int64_t now) {
  ListFreshness freshness;
  String problem;
  if (!ReadListFreshness(list, freshness, problem)) return problem;
  // The record is read anew at each check that gets this far, and Record later compares against
  // this value.
  recorded_ = ReadSerialRecord(path_);
  problem = FreshnessProblem(freshness, recorded_, now);
  // A list that passes without a serial leaves accepted_ empty, and Record then has nothing to
  // write.
  accepted_ = problem.empty() ? freshness.serial : std::nullopt;
  return problem;
}

void SerialGuard::Record() {
  // Only a serial above the one found by Check is written, so accepting the same list again does
  // not touch the file.
  if (!accepted_ || (recorded_ && *accepted_ <= *recorded_)) return;
  platform::ForceFolders(path_.substr(0, path_.rfind('/') + 1));
  WriteSerialRecord(path_, *accepted_);
  // This follows the write, which may raise: after a failure recorded_ is unchanged, and another
  // call tries again.
  recorded_ = accepted_;
}

}  // namespace engine
