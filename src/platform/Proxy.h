// The proxy the web transfers go through. Windows keeps the user's proxy setting for the system
// (read here once); on Linux libcurl reads its own environment variables (http_proxy,
// https_proxy, no_proxy), so there is nothing to hand it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The proxy a setting in the system's words names for `scheme` ("http" or "https"): a setting is
// "host:port" for every scheme, or entries "scheme=host:port" apart by ";" or blanks, where a
// "socks" entry serves the schemes without one of their own. Empty when it names none.
std::string ProxyForScheme(std::string_view setting, std::string_view scheme);

// The proxy the user set on this system for `scheme`, as libcurl takes it; empty when none.
std::string SystemProxy(std::string_view scheme);

}  // namespace platform
