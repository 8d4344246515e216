// The deployment settings the launcher carries in its own resources, and the copy of them that the
// window reads for the whole run.
#pragma once

#include "platform/String.h"

namespace config {

using platform::String;

// RT_RCDATA id of the scrambled settings resource.
constexpr unsigned short kSettingsResourceId = 64832;

struct Settings {
  String ReservedText;
  String ServerAddress;
  String ShortcutName;
  String GamePath;
  bool SkipShortcut = false;
  bool ReservedFlag = false;
  // Optional fields after the six required ones; empty when the resource does not carry them.
  String NewsAddress;
  // Ed25519 public key that the server's file list must be signed with, as 64 hexadecimal digits
  // (engine/ListSignature.h); while the key is being replaced, the current key and the next one
  // separated by a space (129 characters); empty: the list is taken unsigned.
  String ListPublicKey;
  // Web pages behind the window's link buttons; empty: the button opens nothing.
  String ForumAddress;
  String FacebookAddress;
  String WebsiteAddress;
  String AccountAddress;
  String DiscordAddress;
  // How many requests an update run keeps in flight at most, as the operator set it; 0: not set,
  // the engine's own number. The engine takes only the numbers it allows
  // (engine/ConnectionSetting.h), so a launcher reads any number here.
  int Connections = 0;
  double UpdateStamp = 0;

  Settings() = default;
  // Decodes the RT_RCDATA resource `resourceId` of the running executable. When it is missing or
  // its fields do not fit in it, shows "No settings. Please use Brandsmith.exe" and raises
  // platform::Exception "No resource!".
  Settings(unsigned short resourceId, double stamp);
};

// The settings of this run: empty until LoadStartupData, then fixed except for UpdateStamp, which
// update runs rewrite through a reference.
extern Settings AppSettings;

// Fills AppSettings from the settings resource, with the stamp 0: the front end reads the stored
// stamp (engine/Stamp.h) into it. Returns true; errors are raised (see Settings).
bool LoadStartupData();

}  // namespace config
