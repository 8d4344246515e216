// Brandsmith's work: checking what it is asked to write, and writing it into a launcher.
#pragma once

#include "brandsmith/Options.h"
#include "platform/Resources.h"

namespace brandsmith {

// Reads `path` and makes sure it is a launcher (it carries the launcher marker resource).
// Raises Refusal.
platform::ResourceBundle ReadLauncher(const String& path);

// Checks everything `options` asks for, then writes the branded launcher to options.out, or over
// options.launcher when no --out was given. Returns the path written. Raises Refusal before
// anything is written.
String Brand(const Options& options);

// The settings and skin resources the launcher at `path` carries, one "Name: value" per line.
// Raises Refusal.
String DescribeLauncher(const String& path);

}  // namespace brandsmith
