/*
 * Reads the settings resource appended to the launcher file and derives the stamp's list path from
 * the game path in it.
 */
#include "LauncherSettings.h"

#include "Names.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/Stamp.h"
#include "platform/Files.h"
#include "platform/Resources.h"

namespace publisher {

std::optional<std::string> LauncherStampPath(const std::filesystem::path& launcher) {
  const auto bundle = platform::ResourceBundle::ReadAppended(platform::Utf8Path(launcher));
  if (!bundle) return std::nullopt;
  const platform::ResourceEntry* entry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId));
  config::Settings settings;
  // `entry` is tested first, because the resource may be absent and is dereferenced to load it.
  if (!entry || !config::DecodeSettings(bundle->Load(*entry), settings)) return std::nullopt;
  return ToSlashes(engine::StampListPath(settings.GamePath));
}

}  // namespace publisher
