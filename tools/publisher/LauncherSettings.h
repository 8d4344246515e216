// What the publisher reads of the launcher it publishes: the settings Brandsmith put into it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace publisher {

// The list path ("/" separators) of the stamp file that `launcher` writes beside its game
// program; nothing when the file carries no settings (an unbranded build) or damaged ones.
std::optional<std::string> LauncherStampPath(const std::filesystem::path& launcher);

}  // namespace publisher
