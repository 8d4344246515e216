// The names a list entry may carry: the one rule the launcher reads a list by and the publisher
// publishes by, so that a site behaves alike on every player's system.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Why the launcher refuses the list path `path` ("\" or "/" between folders); empty when it takes
// it. A path is refused when a segment holds a control character or a character Windows does not
// allow in a name (< > " | ? *), is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// COM¹²³, LPT¹²³, CONIN$, CONOUT$) with or without an extension, or ends in a dot or a space;
// or when it lies in a working folder of the launcher's (parts, held copies), or is
// `stampListPath`, the stamp file's list path (none when empty), or the record of list serials
// beside it. Letter case is not looked at,
// as Windows does not. Every rule holds on every system: a name no Windows launcher can write
// would leave every Windows player without updates.
std::string ListNameProblem(std::string_view path, std::string_view stampListPath = {});

}  // namespace engine
