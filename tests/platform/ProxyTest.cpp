// Which proxy a system proxy setting names for a transfer's scheme.
#include <gtest/gtest.h>

#include "platform/Proxy.h"

TEST(ProxyForScheme, TakesTheSchemesOwnEntryThenTheCommonOneThenSocks) {
  const struct Case {
    const char* setting;
    const char* scheme;
    const char* proxy;
  } cases[] = {
      {"", "https", ""},
      {"proxy.lan:8080", "https", "proxy.lan:8080"},
      {"proxy.lan:8080", "http", "proxy.lan:8080"},
      {"http=a.lan:3128;https=b.lan:3129", "https", "b.lan:3129"},
      {"http=a.lan:3128;https=b.lan:3129", "http", "a.lan:3128"},
      {"http=a.lan:3128", "https", ""},  // no proxy for https: its transfers go direct
      {"  http=a.lan:3128   https=b.lan:3129 ", "https", "b.lan:3129"},
      {"HTTPS=b.lan:3129", "https", "b.lan:3129"},
      {"https=http://b.lan:3129", "https", "http://b.lan:3129"},
      {"ftp=f.lan:21;socks=s.lan:1080", "https", "socks4://s.lan:1080"},
      {"socks=s.lan:1080;https=b.lan:3129", "https", "b.lan:3129"},
      {"https=;proxy.lan:8080", "https", "proxy.lan:8080"},
      {";;", "http", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " for " + c.scheme);
    EXPECT_EQ(platform::ProxyForScheme(c.setting, c.scheme), c.proxy);
  }
}

#ifndef _WIN32
// libcurl reads variables such as https_proxy itself when a transfer has no proxy option set, so
// no name is expected from here.
TEST(SystemProxy, IsLeftToLibcurlsEnvironmentOnLinux) {
  EXPECT_EQ(platform::SystemProxy("https"), "");
}
#endif
