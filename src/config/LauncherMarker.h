// The resource by which every launcher build says what it is. Brandsmith brands no other file.
#pragma once

#include <string_view>

namespace config {

// RT_RCDATA resource name and its exact bytes.
inline constexpr char kLauncherMarkerName[] = "LAUNCHER";
inline constexpr std::string_view kLauncherMarkerBytes = "Duskhollow launcher";

}  // namespace config
