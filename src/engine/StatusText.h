// Status texts that carry a parameter (the file being downloaded).
#pragma once

#include "platform/String.h"

namespace engine {

using platform::String;

// Catalog text `text` followed by `parameter`. A text that holds "%s" (the second language's
// do) takes the parameter there instead, so no "%s" is ever shown.
String WithParameter(const String& text, const String& parameter);

// The parameter of `caption` when it was made by WithParameter from `text`; the whole caption
// otherwise.
String ParameterOf(const String& caption, const String& text);

}  // namespace engine
