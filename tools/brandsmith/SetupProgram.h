// The setup program Windows players download: made with NSIS's makensis from a branded (and
// perhaps signed) Windows launcher. It installs the launcher for the current user alone, without
// asking for an administrator, into the user's programs folder (the launcher writes the game beside
// itself, which a folder under "Program Files" would refuse), makes a Start-menu entry, registers
// an uninstaller under the current user, and installs silently with /S. The uninstaller removes
// the launcher, its entries and itself, and asks (silently: keeps) before removing the game files.
#pragma once

#include <string>

#include "platform/Pixels.h"
#include "platform/String.h"

namespace brandsmith {

using platform::String;

// What a setup program is made of.
struct SetupInputs {
  String name;          // the game's name: the launcher's shortcut name
  String launcherFile;  // the launcher's file name in the install folder
  String launcherPath;  // where makensis reads the launcher
  String iconPath;      // the setup's and the uninstaller's icon (.ico)
  String outPath;       // where makensis writes the setup program
};

// The NSIS script of the setup program.
std::string SetupScript(const SetupInputs& inputs);

// The side of the setup's icon, in pixels.
constexpr int kSetupIconSize = 48;
// `picture`'s middle square as a Windows icon file of kSetupIconSize pixels a side (32-bit colour
// with alpha).
std::string IconFile(const platform::Pixels& picture);

// Writes the setup program of the Windows launcher at `launcher` to `out`. Raises Refusal before
// anything is written: a launcher that is not a branded Windows launcher, no makensis, or a
// makensis that failed.
void MakeSetupProgram(const String& launcher, const String& out);

}  // namespace brandsmith
