// The skin's fonts: TrueType files carried as data resources and registered for this process, so
// the window does not depend on the fonts installed on the machine.
#pragma once

#include <string>

namespace window {

// Registers the font held in the data resource `name`. A font that cannot be found, loaded or
// registered shows "Failure" captioned with the failed step and ends the process with exit code 1.
void LoadFontResource(const std::string& name);

// For the string-table bases 0, 100, 200, ... up to the first empty entry: registers the font
// resource that the base's font entry names.
void RegisterSkinFonts();

// The parts of a font entry "resource|face": the resource name is the text before the first "|"
// (empty without one), the face the text after it (all of it without one).
std::string FontResourceName(const std::string& entry);
std::string FontFaceName(const std::string& entry);

}  // namespace window
