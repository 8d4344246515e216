#include "platform/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "platform/Text.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace platform {

namespace {

// The locale that orders text: the first of these that is set, as the C library takes them.
constexpr const char* kCollationVariables[] = {"LC_ALL", "LC_COLLATE", "LANG"};

// The user's collation locale without its encoding or modifier ("de_DE.UTF-8" -> "de_DE"); empty
// for the C and POSIX locales, which order by code unit.
std::string UserCollationLocale() {
  std::string name;
  for (const char* variable : kCollationVariables) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name.clear();
  return name;
}

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// The collator of the user's locale at secondary strength (accents count, case does not); none for
// the C locale or when ICU has no collator for it.
Collator OpenUserCollator() {
  const std::string locale = UserCollationLocale();
  if (locale.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  return collator;
}

// A collator is not safe to share between threads; each thread keeps its own.
UCollator* UserCollator() {
  thread_local const Collator collator = OpenUserCollator();
  return collator.get();
}

// The collator of `locale` ("" for the root collation) at the strength the launcher compares by.
Collator OpenCollator(const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(locale, &status));
  if (U_FAILURE(status))
    throw std::runtime_error(std::string("no collator for \"") + locale + "\"");
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  return collator;
}

UCollator* RootCollator() {
  thread_local const Collator collator = OpenCollator("");
  return collator.get();
}

UCollator* DanishCollator() {
  thread_local const Collator collator = OpenCollator("da");
  return collator.get();
}

// Paths are mostly ASCII, whose UTF-16 units are its bytes.
std::u16string Units(const String& text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  return Utf8ToUtf16(text);
}

// Paths are mostly ASCII, whose folding needs no table.
UChar32 FoldCase(UChar32 c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

// Without a locale's collator: each character case-folded, then ordered by UTF-16 code unit, as
// big-endian unit pairs so that byte order is unit order.
std::string FoldedUnitKey(std::u16string_view text) {
  std::string key;
  key.reserve(2 * text.size());
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(units, i, length, c);
    UChar folded[2];
    int32_t count = 0;
    U16_APPEND_UNSAFE(folded, count, FoldCase(c));
    for (int32_t j = 0; j < count; ++j) {
      key.push_back(static_cast<char>(folded[j] >> 8));
      key.push_back(static_cast<char>(folded[j] & 0xFF));
    }
  }
  return key;
}

// FoldedUnitKey of an ASCII text, made straight from its bytes.
std::string FoldedAsciiKey(std::string_view text) {
  std::string key(2 * text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) key[2 * i + 1] = static_cast<char>(FoldCase(text[i]));
  return key;
}

std::string CollatorKey(const UCollator* collator, std::u16string_view text) {
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string key(2 * text.size() + 16, '\0');
  for (;;) {
    const int32_t needed =
        ucol_getSortKey(collator, units, length, reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
    if (needed <= static_cast<int32_t>(key.size())) {
      key.resize(needed > 0 ? needed - 1 : 0);  // without the closing NUL
      return key;
    }
    key.resize(static_cast<size_t>(needed));
  }
}

// Windows' ignore-case comparison as far as Unicode tells it: NFKC with case folded, which makes
// "ß" "ss", ligatures and full-width letters plain ones, and drops invisible characters; then the
// letters Windows expands further.
std::string WindowsFoldedKey(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::u16string folded(text.size() + 16, u'\0');
  for (int32_t needed = 0;;) {
    status = U_ZERO_ERROR;
    needed = unorm2_normalize(fold, units, length, reinterpret_cast<UChar*>(folded.data()),
                              static_cast<int32_t>(folded.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) {
      if (U_FAILURE(status)) throw std::runtime_error("cannot fold a name's case");
      folded.resize(static_cast<size_t>(needed));
      break;
    }
    folded.resize(static_cast<size_t>(needed));
  }
  std::string key = Utf16ToUtf8(folded);
  ReplaceAll(key, "\u00e6", "ae");
  ReplaceAll(key, "\u0153", "oe");
  return key;
}

}  // namespace

std::vector<NameKey> NameEqualityKeys(const String& text) {
  const std::u16string units = Units(text);
  return {{NameRule::Collation, CollatorKey(RootCollator(), units)},
          {NameRule::DanishCollation, CollatorKey(DanishCollator(), units)},
          {NameRule::WindowsIgnoreCase, WindowsFoldedKey(units)}};
}

int CompareUserLocaleIgnoreCase(const String& a, const String& b) {
  if (const UCollator* collator = UserCollator()) {
    const std::u16string x = Units(a), y = Units(b);
    return ucol_strcoll(collator, reinterpret_cast<const UChar*>(x.data()),
                        static_cast<int32_t>(x.size()), reinterpret_cast<const UChar*>(y.data()),
                        static_cast<int32_t>(y.size()));
  }
  return FoldedUnitKey(Units(a)).compare(FoldedUnitKey(Units(b)));
}

std::string UserLocaleSortKey(const String& text) {
  if (text.empty()) return {};
  if (const UCollator* collator = UserCollator()) return CollatorKey(collator, Units(text));
  if (IsAscii(text)) return FoldedAsciiKey(text);
  return FoldedUnitKey(Units(text));
}

}  // namespace platform
