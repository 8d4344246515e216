/*
 * Turns the options of a publish into lines of escaped text and back again. RememberOptions
 * renders them with SiteOptionsText and replaces the file that RememberedOptionsFile derives from
 * the site's path. ReadRememberedOptions looks for that same file and parses it with
 * ReadOptionsFile; without one it parses the file in the site folder and passes the result through
 * WithoutPaths. Writer and parser share the key words and the escaping, so a change to one needs
 * the matching change in the other. A damaged line throws, so a caller does not receive half of a
 * file's options.
 */
#include "SiteOptions.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include "ListSerial.h"
#include "Md5.h"
#include "Names.h"
#include "Patches.h"
#include "Support.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

// A value on one line: "\" and line ends escaped, so any pattern or path survives the round trip.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    // The backslash has to be doubled because it starts the other escapes: written bare, the path
    // "C:\new" would come back with a line end in place of "\n".
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      // A tab passes through as it is, since the reader splits a line at its first tab and no key
      // contains one.
      out.push_back(c);
    }
  }
  return out;
}

// Undoes Escape: the four characters a, \, n, b become a, a line end, b. Returns false for a
// sequence Escape does not write, and `value` then holds only the part decoded so far.
bool Unescape(const std::string& text, std::string& value) {
  value.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value.push_back(text[i]);
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the text has none, which
    // marks a line cut short.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        value.push_back('\\');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      default:
        return false;
    }
  }
  return true;
}

// The value quoted for a POSIX shell when it needs it.
std::string ShellWord(const std::string& value) {
  // Only values made wholly of these characters go unquoted; an empty value has to become '' or it
  // would vanish from the command line.
  if (!value.empty() &&
      value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                              "-_./,:=+@%") == std::string::npos) {
    return value;
  }
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The file's lines: one "key<TAB>value" line per option.
std::string SiteOptionsText(const SiteOptions& options) {
  std::string text;
  for (const std::string& p : options.criticalPatterns) text += "critical\t" + Escape(p) + "\n";
  for (const std::string& p : options.oncePatterns) text += "once\t" + Escape(p) + "\n";
  if (options.self) text += "self\t" + Escape(platform::Utf8Path(*options.self)) + "\n";
  if (options.signKey) text += "sign\t" + Escape(platform::Utf8Path(*options.signKey)) + "\n";
  // Zero is the default of SiteOptions, so leaving the line out reads back as the same value.
  if (options.patches > 0) text += "patches\t" + std::to_string(options.patches) + "\n";
  if (options.history) text += "history\t" + Escape(platform::Utf8Path(*options.history)) + "\n";
  if (options.validFor) text += "valid-for\t" + Escape(*options.validFor) + "\n";
  return text;
}

// Reads an options file; absent means nothing remembered.
SiteOptions ReadOptionsFile(const fs::path& path) {
  SiteOptions options;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A failed open counts as "nothing remembered" only when the file is not there. One that
    // exists but cannot be opened is refused, or the publish would go on as if the site had no
    // options.
    if (!fs::exists(path, ec)) return options;
    throw Refusal("cannot read " + Printable(platform::Utf8Path(path)) + "; nothing was published");
  }
  std::string line;
  // Lines are counted from 1, skipped ones included, so the number in a message matches what an
  // editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    std::string value;
    // SiteOptionsText puts a tab in each line, and main refuses empty option values, so a missing
    // tab, a bad escape or an empty value means the file was altered or cut.
    if (tab == std::string::npos || !Unescape(line.substr(tab + 1), value) || value.empty()) {
      throw Refusal(Printable(platform::Utf8Path(path)) + " line " + std::to_string(number) +
                    " is damaged; nothing was published. Repair or remove the file and give "
                    "every option again");
    }
    const std::string key = line.substr(0, tab);
    if (key == "critical") {
      // Patterns add up in file order, while a repeated key of the other kinds replaces the value
      // before it.
      options.criticalPatterns.push_back(value);
    } else if (key == "once") {
      options.oncePatterns.push_back(value);
    } else if (key == "self") {
      options.self = platform::FileSystemPath(value);
    } else if (key == "sign") {
      options.signKey = platform::FileSystemPath(value);
    } else if (key == "patches") {
      if (!PatchCountFromText(value, options.patches)) {
        throw Refusal(Printable(platform::Utf8Path(path)) + " line " + std::to_string(number) +
                      " is damaged; nothing was published. Repair or remove the file and give "
                      "every option again");
      }
    } else if (key == "history") {
      options.history = platform::FileSystemPath(value);
    } else if (key == "valid-for") {
      // The seconds serve only to prove that the duration parses; the text itself is kept, so it
      // can be written and shown again as typed.
      if (int64_t seconds = 0; !DurationFromText(value, seconds)) {
        throw Refusal(Printable(platform::Utf8Path(path)) + " line " + std::to_string(number) +
                      " is damaged; nothing was published. Repair or remove the file and give "
                      "every option again");
      }
      options.validFor = value;
    }
    // Other keys come from a later publisher; this one does not use them.
  }
  return options;
}

// The options of a site's own .publish-options that anyone who can write the site could have
// put there and that choose no file: the paths are left out, and `note` names them.
SiteOptions WithoutPaths(const SiteOptions& fromSite, const fs::path& file, std::string& note) {
  // Copies just the three paths, so that comparing with a default SiteOptions tells whether the
  // file named one, and DescribeSiteOptions lists these and nothing else. Without a path, `note`
  // stays as it was.
  SiteOptions paths;
  paths.self = fromSite.self;
  paths.signKey = fromSite.signKey;
  paths.history = fromSite.history;
  if (paths != SiteOptions{}) {
    note = Printable(platform::Utf8Path(file)) + ", written by an earlier publish, names " +
           DescribeSiteOptions(paths) +
           "; paths are no longer taken from the site folder (whoever can write it could choose "
           "what is signed). Check them and give them again once: publish then remembers them "
           "outside the site";
  }
  SiteOptions kept = fromSite;
  kept.self.reset();
  kept.signKey.reset();
  kept.history.reset();
  return kept;
}

}  // namespace

// Sets `count` only on success, so a caller's earlier value survives a bad text.
bool PatchCountFromText(const std::string& text, unsigned& count) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters: "3x" parses as 3 but stops at the x. Signs and
  // spaces fail in from_chars itself, and a number too large for unsigned comes back as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > kMaxPatchVersions) {
    return false;
  }
  count = value;
  return true;
}

fs::path RememberedOptionsFile(const fs::path& site) {
  fs::path config;
  // A relative value is passed over, as it would make the file depend on the folder publish is
  // started from.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = platform::FileSystemPath(xdg);
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    config = platform::FileSystemPath(home) / ".config";
  } else {
    return {};
  }
  // The digest gives a file name of fixed length without separators for any path. It depends on
  // the exact spelling, so reading and remembering must pass the same canonical path or the record
  // is not found.
  return config / "duskhollow-publish" / "sites" / HexDigest(Md5::Of(platform::Utf8Path(site)));
}

RememberedOptions ReadRememberedOptions(const fs::path& site) {
  RememberedOptions remembered;
  const fs::path own = RememberedOptionsFile(site);
  std::error_code ec;
  // The operator's record settles the matter alone: nothing from the site's file is merged into
  // it, and `note` stays empty.
  if (!own.empty() && fs::exists(own, ec)) {
    remembered.options = ReadOptionsFile(own);
    return remembered;
  }
  const fs::path fromSite = site / kSiteOptionsName;
  remembered.options = WithoutPaths(ReadOptionsFile(fromSite), fromSite, remembered.note);
  return remembered;
}

void RememberOptions(const fs::path& site, const SiteOptions& options) {
  const fs::path own = RememberedOptionsFile(site);
  if (own.empty()) {
    throw Refusal("neither XDG_CONFIG_HOME nor HOME is set, so there is no place for them");
  }
  std::error_code ec;
  // The error code is not looked at here; if the folder is missing, the write below fails and
  // reports it.
  fs::create_directories(own.parent_path(), ec);
  // The path is escaped in this line too: a line end in it would otherwise start a second line
  // without the "#", which the parser would take for an option.
  const std::string text = "# The options publish remembers for the site " +
                           Escape(platform::Utf8Path(site)) + " (publish --help).\n" +
                           SiteOptionsText(options);
  const std::string problem =
      platform::os::ReplaceFileWhole(platform::Utf8Path(own), {text}, false);
  if (!problem.empty()) throw Refusal(problem);
  // Comes last, once the new record is written, so a failed write leaves the site's old file to
  // read from. A failed removal is ignored, because the operator's record now takes precedence.
  fs::remove(site / kSiteOptionsName, ec);
}

std::string DescribeSiteOptions(const SiteOptions& options) {
  std::string text;
  // Adds one option with its value, with a space before all but the first. Printable runs before
  // ShellWord, so the quoting fits the text that is really shown.
  auto add = [&text](const char* option, const std::string& value) {
    text += (text.empty() ? "" : " ") + std::string(option) + " " + ShellWord(Printable(value));
  };
  for (const std::string& p : options.criticalPatterns) add("--critical", p);
  for (const std::string& p : options.oncePatterns) add("--once", p);
  if (options.self) add("--self", platform::Utf8Path(*options.self));
  if (options.signKey) add("--sign", platform::Utf8Path(*options.signKey));
  if (options.patches > 0) add("--patches", std::to_string(options.patches));
  if (options.history) add("--history", platform::Utf8Path(*options.history));
  if (options.validFor) add("--valid-for", *options.validFor);
  return text.empty() ? "(none)" : text;
}

}  // namespace publisher
