/*
 * Turns the argument list into one Options value and refuses combinations that make no sense
 * together. ParseOptions walks the arguments once, letting helpers split inline values and store
 * the options that may be repeated, and only then judges the set as a whole. The result asks for
 * exactly one of four things: help, printing, making an installer, or writing. Optional fields
 * keep "not given" apart from "given as empty", a difference that WritesSettings and the branding
 * code depend on. No file is opened here; errors leave as Refusal with the bad-arguments code.
 */
#include "brandsmith/Options.h"

#include <vector>

#include "brandsmith/Refusal.h"
#include "engine/ConnectionSetting.h"
#include "platform/Text.h"

namespace brandsmith {

namespace {

[[noreturn]] void BadArguments(const String& message) {
  throw Refusal(kExitBadArguments, message + std::string(" (see --help)"));
}

// Splits "--name=value" into its two halves; other arguments have no inline value.
std::pair<String, std::optional<String>> SplitInlineValue(const String& argument) {
  // Only the first equals sign splits, so "--form-picture=CloseBtn.UpPict=a.png" gives the value
  // "CloseBtn.UpPict=a.png". "--news=" gives an empty value rather than none. Arguments with a
  // single dash are not split.
  const size_t equals = argument.find('=');
  if (!argument.starts_with("--") || equals == String::npos) return {argument, std::nullopt};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

void AddFormPicture(Options& options, const String& value) {
  const size_t equals = value.find('=');
  // Both halves must be non-empty: "=a.png" has the sign at 0, and "A=" has it at size - 1. The
  // split is at the first sign, so a file name may contain more of them but a picture name may
  // not.
  if (equals == String::npos || equals == 0 || equals == value.size() - 1) {
    BadArguments(platform::Format("--form-picture needs NAME=FILE.png, not \"%1\"", value));
  }
  // Assignment means that a name given twice keeps the last file.
  options.formPictures[value.substr(0, equals)] = value.substr(equals + 1);
}

// The first --list-key is the current key, a second one the next key.
void AddListKey(Options& options, const String& file) {
  // The two optionals count the calls: the first fills listKey, the second nextListKey, and a
  // third finds both taken and is refused.
  if (options.nextListKey) {
    BadArguments(
        std::string("--list-key takes at most two keys: the current one and the next one"));
  }
  // Tests both orders, an empty value before a key and one after it. An empty value turns signing
  // off, so combining it with a key would be contradictory.
  if (options.listKey && (options.listKey->empty() || file.empty())) {
    BadArguments(std::string("an empty --list-key takes the list unsigned and goes alone"));
  }
  (options.listKey ? options.nextListKey : options.listKey) = file;
}

}  // namespace

// Tests presence, not content, so --news "" counts as a change because it clears the address.
// nextListKey needs no mention, since it is only ever set after listKey. A new settings option
// must be added here, or using it alone is refused as nothing to write.
bool Options::WritesSettings() const {
  return server || shortcut || game || reservedText || news || listKey || forum || facebook ||
         website || account || discord || connections || noShortcut || reservedFlag;
}

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::optional<String> launcher;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto [name, inlineValue] = SplitInlineValue(arguments[i]);
    // Prefers the inline half and otherwise consumes the next argument by advancing the loop's own
    // index. Call it at most once per option, or it swallows a second argument. The next argument
    // is taken as it is, so a value may begin with a dash.
    const auto value = [&, name = name, inlineValue = inlineValue]() -> String {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) BadArguments(platform::Format("%1 needs a value", name));
      return arguments[++i];
    };
    // Refuses an inline value, so "--print=no" is an error instead of quietly turning printing on.
    const auto flag = [&, name = name, inlineValue = inlineValue](bool& target) {
      if (inlineValue) BadArguments(platform::Format("%1 takes no value", name));
      target = true;
    };
    if (name == "--help" || name == "-h") {
      flag(options.help);
    } else if (name == "--print") {
      flag(options.print);
    } else if (name == "--no-shortcut") {
      flag(options.noShortcut);
    } else if (name == "--reserved-flag") {
      flag(options.reservedFlag);
    } else if (name == "--out") {
      // A repeated plain option like this one replaces the earlier value. Only --list-key and
      // --form-picture gather several.
      options.out = value();
    } else if (name == "--installer") {
      options.installer = value();
    } else if (name == "--server") {
      options.server = value();
    } else if (name == "--shortcut") {
      options.shortcut = value();
    } else if (name == "--game") {
      options.game = value();
    } else if (name == "--reserved-text") {
      options.reservedText = value();
    } else if (name == "--news") {
      options.news = value();
    } else if (name == "--list-key") {
      AddListKey(options, value());
    } else if (name == "--forum") {
      options.forum = value();
    } else if (name == "--facebook") {
      options.facebook = value();
    } else if (name == "--website") {
      options.website = value();
    } else if (name == "--account") {
      options.account = value();
    } else if (name == "--discord") {
      options.discord = value();
    } else if (name == "--connections") {
      options.connections = value();
    } else if (name == "--image-pack") {
      options.imagePack = value();
    } else if (name == "--font") {
      options.font = value();
    } else if (name == "--form-picture") {
      AddFormPicture(options, value());
    } else if (name.starts_with('-') && name.size() > 1) {
      BadArguments(platform::Format("unknown option %1", name));
    } else if (launcher) {
      BadArguments(platform::Format("one launcher at a time: \"%1\" and \"%2\"", *launcher, name));
    } else {
      launcher = arguments[i];
    }
  }
  // Help wins over the checks below and works without a launcher, but an unknown option or a
  // missing value in the loop is still reported first.
  if (options.help) return options;
  // An empty argument does get stored as a launcher above, so emptiness is tested as well as
  // absence.
  if (!launcher || launcher->empty()) BadArguments(std::string("no launcher file given"));
  options.launcher = *launcher;

  // Covers what changes a launcher's content. --out is left out on purpose of the checks below: it
  // says where to write, not what, so on its own it still ends in "nothing to write".
  const bool writes = options.WritesSettings() || options.imagePack || options.font ||
                      !options.formPictures.empty();
  if (options.print) {
    // Testing the installer here settles the pair --print and --installer, so the branch below
    // never sees both.
    if (writes || !options.out.empty() || options.installer) {
      BadArguments(std::string("--print only reads; it takes no other option"));
    }
    return options;
  }
  if (options.installer) {
    // `writes` excludes branding and packaging in one run: the launcher must be branded first,
    // then passed again with --installer. An empty file name is refused with the same message.
    if (writes || !options.out.empty() || options.installer->empty()) {
      BadArguments(
          std::string("--installer FILE makes a setup program of a branded launcher; it takes no "
                      "other option"));
    }
    return options;
  }
  if (!writes) BadArguments(std::string("nothing to write"));
  return options;
}

String UsageText() {
  // The connection limits come from the engine's constants, so the help follows a change of range.
  // The placeholders are numbered, which lets %2 serve as both the upper limit and the default.
  return platform::Format(
      "Usage:\n"
      "  brandsmith LAUNCHER [--out FILE] SETTINGS... [RESKIN...]\n"
      "  brandsmith LAUNCHER [--out FILE] RESKIN...\n"
      "  brandsmith --print LAUNCHER\n"
      "  brandsmith LAUNCHER --installer SETUP.exe\n"
      "\n"
      "Brands a built launcher for one deployment: writes its scrambled settings resource and,\n"
      "optionally, its skin resources. The result replaces LAUNCHER (atomically, keeping its\n"
      "permission bits) or is written to --out FILE, leaving LAUNCHER as it was.\n"
      "\n"
      "Settings (each one given replaces its value; the others keep the values LAUNCHER\n"
      "carries, so one setting changes without retyping the rest. A launcher not branded yet\n"
      "needs --server, --game and --shortcut or --no-shortcut):\n"
      "  --server URL          update server's base address: http:// or https://, ending in \"/\"\n"
      "  --shortcut NAME       file name of the desktop shortcut (no \"/\" or \"\\\"); turns the\n"
      "                        shortcut on\n"
      "  --no-shortcut         write no desktop shortcut\n"
      "  --game PATH           game program, relative to the launcher's folder; \"/\" or \"\\\"\n"
      "                        between folders, no \"..\", not rooted, no drive\n"
      "  --news URL            address of the news page (http:// or https://; \"\" for none)\n"
      "  --list-key FILE       Ed25519 public key (PEM) that the server's file list must be\n"
      "                        signed with (publish --sign); \"\" takes the list unsigned.\n"
      "                        Given twice: the current key and the next one, either of\n"
      "                        which may sign the list (while the key is being replaced)\n"
      "  --forum URL, --facebook URL, --website URL, --account URL, --discord URL\n"
      "                        the pages the window's link buttons open (http:// or https://;\n"
      "                        \"\" or never given: the button opens nothing)\n"
      "  --connections N       how many requests the launcher keeps in flight, %1 to %2 (\"\":\n"
      "                        the default, %2); lower it for a server that limits connections "
      "per\n"
      "                        player. The launcher also lowers it by itself while the server\n"
      "                        turns requests away (HTTP 429 or 503)\n"
      "  --reserved-text TEXT  reserved text field (kept, unused)\n"
      "  --reserved-flag       set the reserved flag (kept, unused)\n"
      "\n"
      "Reskinning (each file is checked before anything is written):\n"
      "  --image-pack FILE     image pack (resource 1) carrying every image the window shows:\n"
      "                        ids -1, 50 to 55 and 150 to 155\n"
      "  --font FILE           TrueType or OpenType font (resource \"CAMBRIA\"); the window's\n"
      "                        texts use the family it registers (string table entries 0, 100)\n"
      "  --form-picture NAME=FILE.png\n"
      "                        PNG picture of the window's form data (resource \"FORM:NAME\",\n"
      "                        e.g. CloseBtn.UpPict); may be repeated\n"
      "\n"
      "  --installer SETUP.exe make the Windows players' setup program of LAUNCHER, a branded\n"
      "                        (and, if you sign it, signed) duskhollow-launcher.exe, with\n"
      "                        NSIS's makensis: it installs the launcher for the player alone\n"
      "                        (no administrator) into their programs folder, with a Start-menu\n"
      "                        entry and an uninstaller; /S installs silently. Named after the\n"
      "                        launcher's shortcut name, with its background picture as icon\n"
      "  --print               show the settings and skin resources LAUNCHER carries\n"
      "  --help                show this text\n"
      "  --version             show brandsmith's version\n"
      "\n"
      "Exit codes: 0 done, 1 a file could not be read, checked or written, 2 bad arguments.\n"
      "On any refusal LAUNCHER is left unchanged.\n",
      engine::kMinConnections, engine::kMaxConnections);
}

}  // namespace brandsmith
