// Brandsmith's command line.
#pragma once

#include <map>
#include <optional>

#include "platform/String.h"

namespace brandsmith {

using platform::String;

struct Options {
  bool help = false;
  bool print = false;
  String launcher;
  String out;  // empty: the launcher is rewritten in place

  // Settings: written as a whole when any of these is given.
  std::optional<String> server;
  std::optional<String> shortcut;
  std::optional<String> game;
  std::optional<String> reservedText;
  std::optional<String> news;
  std::optional<String> listKey;  // PEM file of the Ed25519 public key the list is signed with
  bool noShortcut = false;
  bool reservedFlag = false;

  // Reskinning.
  std::optional<String> imagePack;
  std::optional<String> font;
  std::map<String, String> formPictures;  // NAME -> PNG file

  bool WritesSettings() const;
};

// Parses the arguments after the program name. Raises Refusal (bad arguments) when they do not
// form a command.
Options ParseOptions(const QStringList& arguments);

// The text of --help.
String UsageText();

}  // namespace brandsmith
