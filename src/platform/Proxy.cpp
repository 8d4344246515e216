/*
 * Picks one scheme's proxy out of the system's setting: SystemProxy() fetches the text and
 * ProxyForScheme() walks its entries, returning at once on the scheme's own entry.
 */
#include "platform/Proxy.h"

#include <algorithm>

#include "platform/System.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::string_view kSeparators = "; \t";

}  // namespace

std::string ProxyForScheme(std::string_view setting, std::string_view scheme) {
  std::string everyScheme, socks;
  size_t start = setting.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    // After the last entry find_first_of gives npos, which min turns into the end of the text.
    const size_t end = std::min(setting.find_first_of(kSeparators, start), setting.size());
    const std::string_view entry = setting.substr(start, end - start);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (everyScheme.empty()) everyScheme = entry;
    } else {
      const std::string_view name = entry.substr(0, equals), proxy = entry.substr(equals + 1);
      if (EqualsIgnoringAsciiCase(name, scheme) && !proxy.empty()) return std::string(proxy);
      if (EqualsIgnoringAsciiCase(name, "socks") && !proxy.empty()) socks = proxy;
    }
    start = setting.find_first_not_of(kSeparators, end);
  }
  if (!everyScheme.empty()) return everyScheme;
  return socks.empty() ? std::string() : "socks4://" + socks;
}

std::string SystemProxy(std::string_view scheme) {
  return ProxyForScheme(os::SystemProxySetting(), scheme);
}

}  // namespace platform
