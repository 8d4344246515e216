// Checks of what Brandsmith is asked to write. Each returns an empty text when the value is fine,
// otherwise a sentence naming the value and what is wrong with it.
#pragma once

#include <string_view>

#include "platform/String.h"

namespace brandsmith {

using platform::String;

// An absolute http or https address with a host, no query or fragment, ending in "/": the update
// run appends "files.xml" and file paths to it.
String ServerAddressProblem(const String& address);
// An absolute http or https address with a host.
String NewsAddressProblem(const String& address);
// The same for the web page `what` names (a link button's address).
String WebPageAddressProblem(const String& what, const String& address);
// A file name for the desktop shortcut; may be empty only when no shortcut is written.
String ShortcutNameProblem(const String& name, bool skipShortcut);
// `what` names the value in the message.
String FieldLengthProblem(const String& what, const String& text);

// The number of requests `text` asks an update run to keep in flight: whole numbers from
// engine::kMinConnections to engine::kMaxConnections; empty is 0, the default
// (engine::kMaxConnections). Any
// other text gives 0 and `problem` says why.
int ConnectionsFromOption(const String& text, String* problem);

// The game program's path relative to the launcher's folder, with "\" between folders, as the
// launcher expects it. "/" and "\" both separate folders; empty and "." parts are dropped. A path
// that is empty, rooted, names a drive, climbs out with "..", or ends in a separator is refused:
// the result is then empty and `problem` says why.
String NormalizedGamePath(const String& path, String* problem);

bool HasPngSignature(std::string_view bytes);

// The family name the font `bytes` registers under: the family (name id 1) of its name table,
// the Windows English record first, then any Windows, Unicode or Macintosh Roman one. Empty when
// the font carries none or its tables do not fit in it.
String FontFamilyName(std::string_view bytes);
// TrueType ("\0\1\0\0", "true") or OpenType ("OTTO").
bool HasFontSignature(std::string_view bytes);

}  // namespace brandsmith
