// The names a client can request, and showing any name readably.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace publisher {

// The longest request name (path + ".bz2") a client can build: its text buffers hold 4,095 bytes.
inline constexpr size_t kMaxRequestNameBytes = 4095;
inline constexpr char kCopySuffix[] = ".bz2";

// Why a relative path (UTF-8, "/" separators) cannot be requested by a client; empty when it can.
std::string PathProblem(std::string_view rel);

// Control characters and bytes that are not UTF-8 shown as \xNN, so a message stays readable.
std::string Printable(std::string_view text);

// The path with every "\" turned into "/".
std::string ToSlashes(std::string text);

}  // namespace publisher
