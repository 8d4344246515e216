#include "config/Settings.h"

#include "config/SettingsFormat.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"

namespace config {

Settings AppSettings;

namespace {

[[noreturn]] void FailMissingSettings() {
  platform::MessageBox(std::string("No settings. Please use Brandsmith.exe"), std::string("Error"),
                       platform::MessageIcon::Error);
  throw platform::Exception(std::string("No resource!"));
}

}  // namespace

Settings::Settings(unsigned short resourceId, double stamp) : UpdateStamp(stamp) {
  const platform::ResourceEntry* entry =
      platform::FindResource(platform::ResourceId::Int(resourceId), platform::RT_RCDATA);
  // A resource whose fields run past its end counts as missing: nothing outside it is read.
  if (!entry || !DecodeSettings(platform::LoadResource(entry), *this)) FailMissingSettings();
}

bool LoadStartupData() {
  AppSettings = Settings(kSettingsResourceId, 0);
  return true;
}

}  // namespace config
