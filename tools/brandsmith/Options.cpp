#include "brandsmith/Options.h"

#include <QStringList>

#include "brandsmith/Refusal.h"

namespace brandsmith {

namespace {

[[noreturn]] void BadArguments(const String& message) {
  throw Refusal(kExitBadArguments, message + QStringLiteral(" (see --help)"));
}

// Splits "--name=value" into its two halves; other arguments have no inline value.
std::pair<String, std::optional<String>> SplitInlineValue(const String& argument) {
  const qsizetype equals = argument.indexOf(u'=');
  if (!argument.startsWith(QStringLiteral("--")) || equals < 0) return {argument, std::nullopt};
  return {argument.left(equals), argument.mid(equals + 1)};
}

void AddFormPicture(Options& options, const String& value) {
  const qsizetype equals = value.indexOf(u'=');
  if (equals <= 0 || equals == value.size() - 1) {
    BadArguments(QStringLiteral("--form-picture needs NAME=FILE.png, not \"%1\"").arg(value));
  }
  options.formPictures[value.left(equals)] = value.mid(equals + 1);
}

}  // namespace

bool Options::WritesSettings() const {
  return server || shortcut || game || reservedText || news || listKey || forum || facebook ||
         website || account || discord || noShortcut || reservedFlag;
}

Options ParseOptions(const QStringList& arguments) {
  Options options;
  std::optional<String> launcher;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const auto [name, inlineValue] = SplitInlineValue(arguments[i]);
    const auto value = [&, name = name, inlineValue = inlineValue]() -> String {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) BadArguments(QStringLiteral("%1 needs a value").arg(name));
      return arguments[++i];
    };
    const auto flag = [&, name = name, inlineValue = inlineValue](bool& target) {
      if (inlineValue) BadArguments(QStringLiteral("%1 takes no value").arg(name));
      target = true;
    };
    if (name == u"--help" || name == u"-h") {
      flag(options.help);
    } else if (name == u"--print") {
      flag(options.print);
    } else if (name == u"--no-shortcut") {
      flag(options.noShortcut);
    } else if (name == u"--reserved-flag") {
      flag(options.reservedFlag);
    } else if (name == u"--out") {
      options.out = value();
    } else if (name == u"--server") {
      options.server = value();
    } else if (name == u"--shortcut") {
      options.shortcut = value();
    } else if (name == u"--game") {
      options.game = value();
    } else if (name == u"--reserved-text") {
      options.reservedText = value();
    } else if (name == u"--news") {
      options.news = value();
    } else if (name == u"--list-key") {
      options.listKey = value();
    } else if (name == u"--forum") {
      options.forum = value();
    } else if (name == u"--facebook") {
      options.facebook = value();
    } else if (name == u"--website") {
      options.website = value();
    } else if (name == u"--account") {
      options.account = value();
    } else if (name == u"--discord") {
      options.discord = value();
    } else if (name == u"--image-pack") {
      options.imagePack = value();
    } else if (name == u"--font") {
      options.font = value();
    } else if (name == u"--form-picture") {
      AddFormPicture(options, value());
    } else if (name.startsWith(u'-') && name.size() > 1) {
      BadArguments(QStringLiteral("unknown option %1").arg(name));
    } else if (launcher) {
      BadArguments(
          QStringLiteral("one launcher at a time: \"%1\" and \"%2\"").arg(*launcher, name));
    } else {
      launcher = arguments[i];
    }
  }
  if (options.help) return options;
  if (!launcher || launcher->isEmpty()) BadArguments(QStringLiteral("no launcher file given"));
  options.launcher = *launcher;

  const bool writes = options.WritesSettings() || options.imagePack || options.font ||
                      !options.formPictures.empty();
  if (options.print) {
    if (writes || !options.out.isEmpty()) {
      BadArguments(QStringLiteral("--print only reads; it takes no other option"));
    }
    return options;
  }
  if (!writes) BadArguments(QStringLiteral("nothing to write"));
  return options;
}

String UsageText() {
  return QStringLiteral(
      "Usage:\n"
      "  brandsmith LAUNCHER [--out FILE] SETTINGS... [RESKIN...]\n"
      "  brandsmith LAUNCHER [--out FILE] RESKIN...\n"
      "  brandsmith --print LAUNCHER\n"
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
      "                        signed with (publish --sign); \"\" takes the list unsigned\n"
      "  --forum URL, --facebook URL, --website URL, --account URL, --discord URL\n"
      "                        the pages the window's link buttons open (http:// or https://;\n"
      "                        \"\" or never given: the button opens nothing)\n"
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
      "  --print               show the settings and skin resources LAUNCHER carries\n"
      "  --help                show this text\n"
      "  --version             show brandsmith's version\n"
      "\n"
      "Exit codes: 0 done, 1 a file could not be read, checked or written, 2 bad arguments.\n"
      "On any refusal LAUNCHER is left unchanged.\n");
}

}  // namespace brandsmith
