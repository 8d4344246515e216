// The desktop shortcut: a shell link (".lnk") written through IShellLinkW and IPersistFile, and
// read back the same way.
#pragma once

#include <string>

#include "platform/String.h"

namespace win32window {

// What a shortcut holds (UTF-8 paths and texts).
struct ShellLinkData {
  platform::String Target;
  platform::String WorkingFolder;
  platform::String Description;
  platform::String IconPath;
  int IconIndex = 0;
  bool operator==(const ShellLinkData&) const = default;
};

// Writes (or replaces) the shell link at `linkPath` that starts `target` without arguments in
// `workingFolder`, described by `description`, with icon 0 of `target` as its icon. The paths are
// stored in the system's form ("\" between names), whichever separator they are given with.
// Raises platform::Exception naming the step that failed.
void WriteShellLink(const platform::String& linkPath, const platform::String& target,
                    const platform::String& workingFolder, const platform::String& description);

// Reads the shell link at `linkPath`. Raises platform::Exception when it cannot be loaded.
ShellLinkData ReadShellLink(const platform::String& linkPath);

// Whether `name` can be a shortcut's file name (without ".lnk") on Windows: not empty, no
// character that file names cannot hold, not a device name, not ending in a dot or a blank.
bool IsUsableLinkName(const platform::String& name);

// The user's desktop folder; empty when the system cannot tell it.
platform::String DesktopFolder();

// The launcher's desktop shortcut: "<desktop>\<linkName>.lnk" starting `target` in `workingFolder`
// with `description` and icon 0 of `target`, replacing one of the same name. Nothing is written
// when `linkName` is empty or cannot be a file name, or the desktop folder is unknown. Returns
// the shortcut's path, or empty when none was written; a failure is otherwise not reported.
platform::String CreateDesktopShortcut(const platform::String& target,
                                       const platform::String& linkName,
                                       const platform::String& workingFolder,
                                       const platform::String& description);

}  // namespace win32window
