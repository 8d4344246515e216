// The skin's fonts: TrueType files carried as data resources and registered for this process, so
// the window does not depend on the fonts installed on the machine.
#pragma once

#include <string>

#include "form/FontEntry.h"

namespace window {

// Registers the font held in the data resource `name`. A font that cannot be found, loaded or
// registered shows "Failure" captioned with the failed step and ends the process with exit code 1.
void LoadFontResource(const std::string& name);

// For the string-table bases 0, 100, 200, ... up to the first empty entry: registers the font
// resource that the base's font entry names.
void RegisterSkinFonts();

using form::FontFaceName;
using form::FontResourceName;

}  // namespace window
