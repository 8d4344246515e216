// Brandsmith's command line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/String.h"

namespace brandsmith {

using platform::String;

struct Options {
  bool help = false;
  bool print = false;
  String launcher;
  String out;  // empty: the launcher is rewritten in place
  // The Windows setup program to make from the (branded) launcher, instead of branding it.
  std::optional<String> installer;

  // Settings: each one given replaces its field; the others keep the launcher's current values.
  std::optional<String> server;
  std::optional<String> shortcut;
  std::optional<String> game;
  std::optional<String> reservedText;
  std::optional<String> news;         // empty: no news page
  std::optional<String> listKey;      // PEM file of the list's Ed25519 public key; empty: no key
  std::optional<String> nextListKey;  // a second --list-key: the key that replaces it
  std::optional<String> forum;  // the link buttons' addresses; empty: the button opens nothing
  std::optional<String> facebook;
  std::optional<String> website;
  std::optional<String> account;
  std::optional<String> discord;
  std::optional<String> connections;  // requests kept in flight; empty: the default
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
Options ParseOptions(const std::vector<std::string>& arguments);

// The text of --help.
String UsageText();

}  // namespace brandsmith
