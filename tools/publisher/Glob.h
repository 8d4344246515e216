// Glob patterns over a relative path with "/" separators.
#pragma once

#include <string_view>

namespace publisher {

// "*" matches any run of characters except "/", "**" any run including "/" ("**/" also matches
// no folder at all), "?" one character except "/", "[abc]", "[a-z]", "[!abc]" one character of
// (or not of) a set; "\" takes the next character literally. The whole path must match.
bool GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace publisher
