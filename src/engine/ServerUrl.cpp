#include "engine/ServerUrl.h"

#include <curl/curl.h>

#include "engine/File.h"
#include "platform/Files.h"

namespace engine {

std::string PercentEncode(std::string_view bytes) {
  // A length of 0 would have libcurl measure the bytes up to a NUL.
  if (bytes.empty()) return std::string();
  // libcurl has not used the handle argument of its escape call since 7.82.
  char* escaped = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string ServerUrl(const std::string& serverAddress, std::string_view name,
                      FolderSlashes slashes) {
  if (slashes == FolderSlashes::Encoded) return serverAddress + PercentEncode(name);
  std::string url = serverAddress;
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    url += PercentEncode(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return url;
    url += '/';
    start = slash + 1;
  }
}

std::string EntryAddress(const String& serverAddress, const String& path) {
  return ServerUrl(serverAddress, WideToUtf8(platform::ToSystemPath(path)) + ".bz2");
}

}  // namespace engine
