// Text helpers for the framework's `String`, which is UTF-8 in a std::string.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// Bytes from outside (a file, a server reply) made fit to show: every byte that does not begin a
// well-formed UTF-8 character becomes U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// Text made safe to print: control characters (C0, DEL, C1) and bytes that are not UTF-8 shown as
// \xNN, each byte of them, so nothing of it can steer a terminal and every byte stays readable.
std::string Printable(std::string_view text);

// True when `code` is a control character: C0, DEL or C1.
bool IsControlCharacter(char32_t code);

// Conversions between UTF-8 and UTF-16; what is not well formed becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The length of UTF-8 `text` in UTF-16 units: the count the settings format and the list's text
// limits are given in.
size_t Utf16Length(std::string_view text);
// The longest start of `text` of at most `units` UTF-16 units that ends on a character boundary.
std::string_view Utf16Prefix(std::string_view text, size_t units);

// True when every byte of `text` is below 0x80: such text is well-formed UTF-8 and has as many
// UTF-16 units as bytes.
bool IsAscii(std::string_view text);

// ASCII letters folded to lower case; other bytes as they are.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Every occurrence of `from` in `text` replaced by `to`, left to right.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

namespace detail {
std::string NumberText(long long value);
std::string NumberText(unsigned long long value);
std::string NumberText(double value);
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values);

inline std::string_view AsText(std::string_view text) {
  return text;
}
inline std::string_view AsText(const char* text) {
  return text;
}
inline std::string_view AsText(const std::string& text) {
  return text;
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) std::string AsText(T value) {
  if constexpr (std::is_signed_v<T>)
    return NumberText(static_cast<long long>(value));
  else
    return NumberText(static_cast<unsigned long long>(value));
}
inline std::string AsText(double value) {
  return NumberText(value);
}
}  // namespace detail

// Replaces %1 .. %99 in `pattern` by the values in one pass, so a value holding "%2" stays as it
// is; numbers are written in decimal (a double as "%g" does). A marker without a value stays.
template <typename... Values>
std::string Format(std::string_view pattern, const Values&... values) {
  // The texts of numbers live until the substitution is done.
  return [&](const auto&... texts) {
    return detail::Substitute(pattern, {std::string_view(texts)...});
  }(detail::AsText(values)...);
}

}  // namespace platform
