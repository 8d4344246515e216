// Fonts the launcher carries inside itself, registered for this process only.
#pragma once

#include <string_view>

namespace win32window {

// Registers the font file in `bytes` (TrueType or OpenType) as a private font of this process
// (AddFontMemResourceEx) for the rest of its life; returns how many faces it added. Raises
// platform::Exception, saying AddFontMemResourceEx failed, when the system does not take it.
int RegisterFont(std::string_view bytes);

}  // namespace win32window
