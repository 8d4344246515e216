// Every address a run requests is built here, by one rule: the server address exactly as
// configured, then the name on the server as UTF-8 with every byte but the unreserved ones
// (letters, digits, "-", ".", "_", "~") percent-encoded.
#pragma once

#include <string>
#include <string_view>

#include "platform/String.h"

namespace engine {

using platform::String;

// The unreserved bytes of `bytes` as they are, every other one as "%XX".
std::string PercentEncode(std::string_view bytes);

// Whether the "/" between folders of a name stay as they are or are encoded as "%2F".
enum class FolderSlashes { Kept, Encoded };

// `serverAddress` (ending with "/") followed by `name` ("/" between folders, UTF-8) encoded.
std::string ServerUrl(const std::string& serverAddress, std::string_view name,
                      FolderSlashes slashes = FolderSlashes::Kept);

// The GET address of an entry's compressed copy: the list path with "/" separators + ".bz2",
// its folders' "/" kept.
std::string EntryAddress(const String& serverAddress, const String& path);

}  // namespace engine
