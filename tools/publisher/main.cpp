// publish [options] GAME_DIR SITE_DIR: writes the update site of a game folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Publish.h"

namespace {

const char kUsage[] =
    "usage: publish [options] GAME_DIR SITE_DIR\n"
    "\n"
    "Writes into SITE_DIR one \".bz2\" copy per file of GAME_DIR and the file list \"files.xml\".\n"
    "Unchanged files are not compressed again; the list is replaced last, atomically.\n"
    "\n"
    "options:\n"
    "  -c, --critical PATTERN  entries matching PATTERN are critical (checked by MD5 every run)\n"
    "  -o, --once PATTERN      entries matching PATTERN are fetched only when missing\n"
    "  -s, --self FILE         the launcher's own executable, published as the \"self\" entry\n"
    "      --sign KEY          sign the list with the Ed25519 private key in the PEM file KEY\n"
    "                          (openssl genpkey -algorithm ed25519) into \"files.xml.sig\";\n"
    "                          without it a signature left by an earlier publish is removed\n"
    "  -j, --jobs N            compression threads (default: one per core)\n"
    "  -q, --quiet             no progress line\n"
    "  -h, --help              this text\n"
    "\n"
    "PATTERN is a glob over the path relative to GAME_DIR with \"/\" separators: \"*\" and \"?\"\n"
    "stay within a folder, \"**\" spans folders (\"**/*.ini\" is every .ini file), \"[a-z]\" is a\n"
    "set. Options may be repeated.\n";

int BadArgument(const std::string& message) {
  std::fprintf(stderr, "publish: %s\n\n%s", message.c_str(), kUsage);
  return publisher::kBadArgument;
}

}  // namespace

int main(int argc, char** argv) {
  publisher::Options options;
  std::vector<std::string> positional;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-q" || arg == "--quiet") {
      options.progress = false;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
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
    const bool known = name == "-c" || name == "--critical" || name == "-o" || name == "--once" ||
                       name == "-s" || name == "--self" || name == "-j" || name == "--jobs" ||
                       name == "--sign";
    if (!known) return BadArgument("unknown option " + arg);
    if (!hasValue) {
      if (i + 1 >= argc) return BadArgument("option " + name + " needs a value");
      value = argv[++i];
    }
    if (value.empty()) return BadArgument("option " + name + " needs a value that is not empty");
    if (name == "-c" || name == "--critical") {
      options.criticalPatterns.push_back(value);
    } else if (name == "-o" || name == "--once") {
      options.oncePatterns.push_back(value);
    } else if (name == "-s" || name == "--self") {
      if (options.self) return BadArgument("option --self given twice");
      options.self = value;
    } else if (name == "--sign") {
      if (options.signKey) return BadArgument("option --sign given twice");
      options.signKey = value;
    } else {
      char* end = nullptr;
      const unsigned long jobs = std::strtoul(value.c_str(), &end, 10);
      if (*end != '\0' || jobs == 0 || jobs > 1024 || value[0] == '-') {
        return BadArgument("option --jobs needs a number from 1 to 1024, not " + value);
      }
      options.jobs = static_cast<unsigned>(jobs);
    }
  }
  if (positional.size() != 2) {
    return BadArgument(positional.size() < 2 ? "GAME_DIR and SITE_DIR are needed"
                                             : "too many arguments");
  }
  options.gameDir = positional[0];
  options.siteDir = positional[1];
  return publisher::Publish(options);
}
