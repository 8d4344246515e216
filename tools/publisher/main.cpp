// publish [options] GAME_DIR SITE_DIR: writes the update site of a game folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ListSerial.h"
#include "Patches.h"
#include "Publish.h"
#include "SiteCheck.h"
#include "SiteOptions.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "version/Version.h"

namespace {

// Printed on stdout by --help and on stderr after a bad argument. Its limits are typed by hand,
// such as 0 to 16 for --patches, while the parser compares with kMaxPatchVersions, so the two have
// to be changed together.
const char kUsage[] =
    "usage: publish [options] GAME_DIR SITE_DIR\n"
    "       publish --refresh [--sign KEY] [--valid-for DURATION | --no-expiry] SITE_DIR\n"
    "       publish --check URL [--list-key PUB.pem]\n"
    "\n"
    "Writes into SITE_DIR one \".bz2\" copy per file of GAME_DIR and the file list \"files.xml\".\n"
    "Unchanged files are not compressed again; the list is replaced last, atomically. The\n"
    "options a site was published with are remembered outside it, with your own files\n"
    "($XDG_CONFIG_HOME or ~/.config, \"duskhollow-publish/sites/\"), and reused when they are\n"
    "not given again; taking the launcher, a flag or the signature away from a site needs the\n"
    "option that says so.\n"
    "\n"
    "options:\n"
    "  -c, --critical PATTERN  entries matching PATTERN are critical (checked by MD5 every run);\n"
    "                          given patterns replace the site's\n"
    "  -o, --once PATTERN      entries matching PATTERN are fetched only when missing; given\n"
    "                          patterns replace the site's\n"
    "      --no-critical       no critical patterns (the site's are dropped)\n"
    "      --no-once           no once patterns (the site's are dropped)\n"
    "      --drop-flags        let files that stay lose their critical or once flag\n"
    "  -s, --self FILE         the launcher's own executable, published as the \"self\" entry\n"
    "      --self-name NAME    the self entry's name, the file name of every player's launcher\n"
    "                          (default: its name in the site's list, else FILE's name)\n"
    "      --no-self           publish without the launcher (the site's self entry is dropped)\n"
    "      --sign KEY          sign the list with the Ed25519 private key in the PEM file KEY\n"
    "                          (openssl genpkey -algorithm ed25519) into \"files.xml.sig\"\n"
    "      --unsigned          publish without a signature (the site's signature is removed)\n"
    "      --valid-for DURATION  a signed list expires DURATION after the publish (\"30d\"; units\n"
    "                          s, m, h, d, w): launchers with the list key then refuse it, so a\n"
    "                          server cannot keep serving it; renew it with --refresh\n"
    "      --no-expiry         signed lists without an expiry (the site's --valid-for is dropped)\n"
    "      --refresh           re-sign SITE_DIR's list with a higher serial and a new expiry,\n"
    "                          every entry as it is, without GAME_DIR (for a timer)\n"
    "      --patches N         for every changed file, patches from its last N versions (0 to 16;\n"
    "                          0 removes the site's patches) into \"patches.xml\"\n"
    "      --history DIR       with --patches: the folder that keeps the published versions the\n"
    "                          patches are made from (outside SITE_DIR; created when missing)\n"
    "  -n, --dry-run           say what would change, and write nothing\n"
    "  -j, --jobs N            compression threads (default: one per core)\n"
    "  -q, --quiet             no progress line\n"
    "      --check URL         check the site served at URL as a launcher uses it: the list and\n"
    "                          its signature, one copy by GET, one batch through download.php,\n"
    "                          and the patch list with one patch when the site has them\n"
    "      --list-key PUB.pem  with --check: the public key the launchers carry\n"
    "  -h, --help              this text\n"
    "      --version           the program's version\n"
    "\n"
    "PATTERN is a glob over the path relative to GAME_DIR with \"/\" separators: \"*\" and \"?\"\n"
    "stay within a folder, \"**\" spans folders (\"**/*.ini\" is every .ini file), \"[a-z]\" is a\n"
    "set. Options may be repeated.\n"
    "\n"
    "Exit codes: 0 published (or the site checks out), 1 refused or failed (nothing in SITE_DIR\n"
    "changed) or the site has a fault, 2 bad arguments.\n";

// Returns the exit code so that main can report and leave in one statement. All its uses come
// before CheckSite or Publish is called, so a bad command line touches neither site nor folder.
int BadArgument(const std::string& message) {
  std::fprintf(stderr, "publish: %s\n\n%s", message.c_str(), kUsage);
  return publisher::kBadArgument;
}

// Options that take no value, and what each one sets.
struct Switch {
  // Null when the switch has only a long form; FindSwitch tests for that before comparing.
  const char* shortName;
  const char* longName;
  // The member of Options to set to true. Null stands for --quiet, which clears `progress`
  // instead, so a new row without a field would act as --quiet too.
  bool publisher::Options::*field;
};
// A new switch that sets a bool needs only a row here to be parsed, but its clashes with other
// options belong in Contradiction and RefreshConflict.
constexpr Switch kSwitches[] = {
    {"-q", "--quiet", nullptr},
    {nullptr, "--no-critical", &publisher::Options::noCritical},
    {nullptr, "--no-once", &publisher::Options::noOnce},
    {nullptr, "--drop-flags", &publisher::Options::dropFlags},
    {nullptr, "--no-self", &publisher::Options::noSelf},
    {nullptr, "--unsigned", &publisher::Options::unsign},
    {nullptr, "--no-expiry", &publisher::Options::noExpiry},
    {nullptr, "--refresh", &publisher::Options::refresh},
    {"-n", "--dry-run", &publisher::Options::dryRun},
};

// Compares the whole argument, so switches cannot be joined or given a value: "-qn" and
// "--quiet=1" are not found here, and the parser then reports them as unknown options. The pointer
// leads into the static table and stays valid.
const Switch* FindSwitch(const std::string& arg) {
  for (const Switch& s : kSwitches) {
    if ((s.shortName && arg == s.shortName) || arg == s.longName) return &s;
  }
  return nullptr;
}

// An option and its opposite given together.
std::string Contradiction(const publisher::Options& o) {
  // Names the first clash found, or returns an empty string. It sees only what was typed, so
  // --no-critical may well meet patterns remembered for the site; dropping those is what it is
  // for.
  if (!o.criticalPatterns.empty() && o.noCritical) return "--critical and --no-critical";
  if (!o.oncePatterns.empty() && o.noOnce) return "--once and --no-once";
  if (o.self && o.noSelf) return "--self and --no-self";
  // --self-name without --self is accepted, as it can rename the entry; only together with
  // --no-self is there no entry left to name.
  if (o.selfName && o.noSelf) return "--self-name and --no-self";
  if (o.signKey && o.unsign) return "--sign and --unsigned";
  if (o.validFor && o.noExpiry) return "--valid-for and --no-expiry";
  // An expiry takes effect through the signature, so asking for one on an unsigned list makes no
  // sense.
  if (o.validFor && o.unsign) return "--valid-for and --unsigned";
  return {};
}

// What --refresh cannot take: it changes no entry, only the serial, the expiry and the signature.
std::string RefreshConflict(const publisher::Options& o) {
  // Like Contradiction, gives the first conflict or an empty string. Not listed, and so allowed
  // with --refresh, are --sign, --valid-for, --no-expiry, --dry-run, --jobs and --quiet.
  if (!o.criticalPatterns.empty() || o.noCritical) return "--critical or --no-critical";
  if (!o.oncePatterns.empty() || o.noOnce) return "--once or --no-once";
  if (o.self || o.selfName || o.noSelf) return "--self, --self-name or --no-self";
  if (o.patches || o.history) return "--patches or --history";
  if (o.unsign) return "--unsigned";
  if (o.dropFlags) return "--drop-flags";
  return {};
}

}  // namespace

// Works in two stages. The loop fills `options`, `checkUrl`, `listKey` and the positional
// arguments, checking each value alone; what depends on several options is checked after it, when
// their order no longer matters. Then one call, to CheckSite or Publish, does the work, and its
// result is the exit code.
int main(int argc, char** argv) {
  // Has to come before argv is read, since the loop below works on the array returned here.
  argv = platform::os::Utf8Arguments(argc, argv);
  platform::os::PrepareConsole(platform::os::ConsoleUse::ParentsOnly);
  publisher::Options options;
  std::vector<std::string> positional;
  std::optional<std::string> checkUrl, listKey;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" everything is positional, which lets a folder named "-old" be given. A lone "-"
    // and an empty argument also count as positional.
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // Acts as soon as it is met: a mistake earlier on the line is reported first, and arguments
    // after it are not looked at.
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts(version::Line("publish").c_str());
      return 0;
    }
    if (const Switch* s = FindSwitch(arg)) {
      if (s->field) {
        options.*(s->field) = true;
      } else {
        options.progress = false;
      }
      continue;
    }
    // Separates an option from a value attached to it: "--sign=key.pem" gives "--sign" and
    // "key.pem", "-j8" gives "-j" and "8".
    std::string name = arg, value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      // Splits at the first "=" only, so "--critical=a=b" keeps "a=b" as its pattern. The short
      // form has no "=" syntax: in "-c=x" the value is "=x".
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() > 2) {  // -cPATTERN
      name = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    // Must list exactly the names handled below. The final else there takes whatever remains as
    // --jobs, so a name added only here would have its value read as a thread count.
    const bool known = name == "-c" || name == "--critical" || name == "-o" || name == "--once" ||
                       name == "-s" || name == "--self" || name == "-j" || name == "--jobs" ||
                       name == "--sign" || name == "--self-name" || name == "--check" ||
                       name == "--list-key" || name == "--patches" || name == "--history" ||
                       name == "--valid-for";
    if (!known) return BadArgument("unknown option " + arg);
    if (!hasValue) {
      // Tested before ++i so that argv is not read past its end.
      if (i + 1 >= argc) return BadArgument("option " + name + " needs a value");
      // The next argument is taken whatever it looks like, so a pattern may start with "-";
      // equally, "--sign --quiet" takes "--quiet" as the key file.
      value = argv[++i];
    }
    // Catches "--sign=" as well as a separate empty argument. ReadOptionsFile relies on this too,
    // since it treats an empty remembered value as damage.
    if (value.empty()) return BadArgument("option " + name + " needs a value that is not empty");
    if (name == "-c" || name == "--critical") {
      // Patterns may be repeated and keep the order typed; options with a single value refuse a
      // second one instead of letting the last win.
      options.criticalPatterns.push_back(value);
    } else if (name == "-o" || name == "--once") {
      options.oncePatterns.push_back(value);
    } else if (name == "-s" || name == "--self") {
      if (options.self) return BadArgument("option --self given twice");
      options.self = platform::FileSystemPath(value);
    } else if (name == "--self-name") {
      if (options.selfName) return BadArgument("option --self-name given twice");
      options.selfName = value;
    } else if (name == "--sign") {
      if (options.signKey) return BadArgument("option --sign given twice");
      options.signKey = platform::FileSystemPath(value);
    } else if (name == "--check") {
      if (checkUrl) return BadArgument("option --check given twice");
      checkUrl = value;
    } else if (name == "--patches") {
      // Parsed into a local first, so options.patches is set only from a number within the limit.
      unsigned count = 0;
      if (options.patches) return BadArgument("option --patches given twice");
      if (!publisher::PatchCountFromText(value, count)) {
        return BadArgument("option --patches needs a number from 0 to " +
                           std::to_string(publisher::kMaxPatchVersions) + ", not " + value);
      }
      options.patches = count;
    } else if (name == "--history") {
      if (options.history) return BadArgument("option --history given twice");
      options.history = platform::FileSystemPath(value);
    } else if (name == "--valid-for") {
      // Needed only for the call: the duration is checked here so that a typing mistake ends as a
      // bad argument, and the text is what gets stored.
      int64_t seconds = 0;
      if (options.validFor) return BadArgument("option --valid-for given twice");
      if (!publisher::DurationFromText(value, seconds)) {
        return BadArgument(
            "option --valid-for needs a duration such as 30d or 12h (units s, m, "
            "h, d, w; at most ten years), not " +
            value);
      }
      options.validFor = value;
    } else if (name == "--list-key") {
      if (listKey) return BadArgument("option --list-key given twice");
      listKey = value;
    } else {
      char* end = nullptr;
      const unsigned long jobs = std::strtoul(value.c_str(), &end, 10);
      // `end` stops at the first character that is no digit, which refuses "8x". A number too
      // large comes back as the largest unsigned long and fails the upper limit. The minus needs
      // its own test because strtoul accepts it and wraps around: with 64 bits,
      // "-18446744073709551615" would become 1.
      if (*end != '\0' || jobs == 0 || jobs > 1024 || value[0] == '-') {
        return BadArgument("option --jobs needs a number from 1 to 1024, not " + value);
      }
      options.jobs = static_cast<unsigned>(jobs);
    }
  }
  // Handled before the publishing checks because a check works from an address and needs neither
  // folder.
  if (checkUrl) {
    if (!positional.empty()) return BadArgument("--check takes no GAME_DIR or SITE_DIR");
    return publisher::CheckSite(*checkUrl, listKey);
  }
  // Reached only without --check, where the key would have no use; refusing it shows the user that
  // no signature was going to be verified.
  if (listKey) return BadArgument("--list-key goes with --check");
  // Runs before the --refresh branch, so it covers both ways of publishing: "--refresh --valid-for
  // 30d --no-expiry" is refused here.
  if (const std::string both = Contradiction(options); !both.empty()) {
    return BadArgument(both + " contradict each other");
  }
  if (options.refresh) {
    if (const std::string conflict = RefreshConflict(options); !conflict.empty()) {
      return BadArgument("--refresh changes no entry; it takes no " + conflict);
    }
    // The single folder is the site. Two folders are refused rather than guessed at, and
    // options.gameDir is left unset.
    if (positional.size() != 1) return BadArgument("--refresh takes SITE_DIR alone");
    options.siteDir = platform::FileSystemPath(positional[0]);
    return publisher::Publish(options);
  }
  if (positional.size() != 2) {
    return BadArgument(positional.size() < 2 ? "GAME_DIR and SITE_DIR are needed"
                                             : "too many arguments");
  }
  // The order is fixed: the folder that is read comes first, the one that is written second.
  options.gameDir = platform::FileSystemPath(positional[0]);
  options.siteDir = platform::FileSystemPath(positional[1]);
  return publisher::Publish(options);
}
