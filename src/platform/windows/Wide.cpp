/*
 * Converts UTF-8 text and paths to the UTF-16 that Windows calls take, and back. The path
 * functions build on Wide: SystemPath hands long paths to AbsolutePath, and JoinedPath appends
 * names that BackslashPath has converted. QuotedArgument stands apart and works on text that is
 * already wide.
 */
#include "platform/windows/Wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include "platform/Text.h"

namespace platform::os {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

// CreateDirectoryW's limit, the lowest of the calls': a path this long takes the long form.
constexpr size_t kShortPathLimit = MAX_PATH - 12;

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongSharePrefix = L"\\\\?\\UNC\\";

}  // namespace

std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view utf16) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::wstring SystemPath(const std::string& utf8) {
  std::wstring path = Wide(utf8);
  return path.size() < kShortPathLimit ? path : AbsolutePath(utf8);
}

std::wstring BackslashPath(const std::string& utf8) {
  std::wstring path = Wide(utf8);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::wstring AbsolutePath(const std::string& utf8) {
  const std::wstring path = Wide(utf8);
  if (path.starts_with(kLongPrefix)) return path;
  // With no buffer the call returns the size including the terminating null, and with one the
  // length without it: 5, then 4 for "C:\a".
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD n = size ? ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr) : 0;
  // The path is returned as given when the call fails or the result no longer fits the measured
  // size.
  if (n == 0 || n >= size) return path;
  full.resize(n);
  // A share swaps its two leading backslashes for the prefix: "\\server\share" becomes
  // "\\?\UNC\server\share".
  if (full.starts_with(L"\\\\")) return std::wstring(kLongSharePrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::wstring JoinedPath(const std::wstring& folder, const std::string& relative) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + BackslashPath(relative);
}

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows their meaning: one before a quote
    // becomes three, one before a letter stays single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so that the closing quote still ends the argument.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace platform::os
