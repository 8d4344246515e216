// Collation on Windows: the system's own comparison under the user's locale, ignoring case.
#include "platform/Collation.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/Wide.h"

namespace platform {

namespace {

constexpr DWORD kIgnoreCase = NORM_IGNORECASE;

// The sort key of `units` under `locale`, ignoring case: bytes that compare as the texts do.
std::string SortKey(LPCWSTR locale, const std::wstring& units) {
  // With LCMAP_SORTKEY the output is bytes, counted in bytes, ending with a NUL.
  const int size = ::LCMapStringEx(locale, LCMAP_SORTKEY | kIgnoreCase, units.c_str(),
                                   static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::string key(static_cast<size_t>(size), '\0');
  const int written = ::LCMapStringEx(
      locale, LCMAP_SORTKEY | kIgnoreCase, units.c_str(), static_cast<int>(units.size()),
      reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
  key.resize(written > 0 ? static_cast<size_t>(written) - 1 : 0);
  return key;
}

}  // namespace

int CompareUserLocaleIgnoreCase(const String& a, const String& b) {
  const std::wstring x = os::Wide(a), y = os::Wide(b);
  const int x_length = static_cast<int>(x.size()), y_length = static_cast<int>(y.size());
  int result = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, kIgnoreCase, x.c_str(), x_length,
                                 y.c_str(), y_length, nullptr, nullptr, 0);
  // Only text that is not UTF-16 at all is refused; it is still ordered, by code unit.
  if (result == 0) result = ::CompareStringOrdinal(x.c_str(), x_length, y.c_str(), y_length, TRUE);
  return result - CSTR_EQUAL;
}

std::string UserLocaleSortKey(const String& text) {
  if (text.empty()) return {};
  return SortKey(LOCALE_NAME_USER_DEFAULT, os::Wide(text));
}

// Windows compares by its own tables: the invariant locale's stands for every locale without a
// tailoring, and its ignore-case comparison is itself the Windows rule.
std::vector<NameKey> NameEqualityKeys(const String& text) {
  const std::wstring units = os::Wide(text);
  std::string invariant = SortKey(LOCALE_NAME_INVARIANT, units);
  return {{NameRule::Collation, invariant},
          {NameRule::DanishCollation, SortKey(L"da-DK", units)},
          {NameRule::WindowsIgnoreCase, invariant}};
}

}  // namespace platform
