// Brandsmith's work: checking what it is asked to write, and writing it into a launcher.
#pragma once

#include <optional>
#include <string_view>

#include "brandsmith/Options.h"
#include "config/Settings.h"
#include "platform/Resources.h"

namespace brandsmith {

// Reads `path` and makes sure it is a launcher (it carries the launcher marker resource).
// Raises Refusal.
platform::ResourceBundle ReadLauncher(const String& path);

// What Brand wrote, and what the operator must hear about it.
struct Branded {
  String path;
  // Set when the launcher was signed: a signature over bytes that changed is worse than none, so
  // it was dropped, and the operator must sign the branded launcher again.
  String warning;
};

// The settings `launcher`, read from `path`, carries; nothing when it is not branded yet. Raises
// Refusal when they are damaged.
std::optional<config::Settings> CurrentSettings(const platform::ResourceBundle& launcher,
                                                const String& path);
// The image pack `launcher` carries; empty when it carries none.
std::string_view ImagePackOf(const platform::ResourceBundle& launcher);

// Checks everything `options` asks for, then writes the branded launcher to options.out, or over
// options.launcher when no --out was given. Raises Refusal before anything is written.
Branded Brand(const Options& options);

// The settings and skin resources the launcher at `path` carries, one "Name: value" per line.
// Raises Refusal.
String DescribeLauncher(const String& path);

}  // namespace brandsmith
