// Collation on Windows: the system's own comparison under the user's locale, ignoring case.
#include "platform/Collation.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/Wide.h"

namespace platform {

namespace {

constexpr DWORD kIgnoreCase = NORM_IGNORECASE;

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
  const std::wstring units = os::Wide(text);
  // With LCMAP_SORTKEY the output is bytes, counted in bytes, ending with a NUL.
  const int size =
      ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, units.c_str(),
                      static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::string key(static_cast<size_t>(size), '\0');
  const int written =
      ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, units.c_str(),
                      static_cast<int>(units.size()), reinterpret_cast<LPWSTR>(key.data()), size,
                      nullptr, nullptr, 0);
  key.resize(written > 0 ? static_cast<size_t>(written) - 1 : 0);
  return key;
}

}  // namespace platform
