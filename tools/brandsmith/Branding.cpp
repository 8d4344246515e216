/*
 * Applies checked options to a launcher's resources, and reads such a launcher back as text. Both
 * directions start at ReadLauncher, which parses the file into a ResourceBundle and demands the
 * marker resource. Brand then collects changes to that bundle in a ResourceWriter: settings are
 * decoded, merged, validated and encoded again, while pictures, fonts and image packs are read
 * from disk and checked. A problem throws Refusal with its exit code, and the one write comes
 * last, so nothing is written while checks can still fail. DescribeLauncher shares the resource
 * keys and the link table with the writing side, which keeps printed and written data in step.
 */
#include "brandsmith/Branding.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <vector>

#include "brandsmith/Refusal.h"
#include "brandsmith/Validation.h"
#include "config/Catalog.h"
#include "config/LauncherMarker.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/ConnectionSetting.h"
#include "engine/ListSignature.h"
#include "platform/Files.h"
#include "platform/ResourceWriter.h"
#include "platform/Text.h"
#include "skin/PngPack.h"

namespace brandsmith {

namespace {

using platform::ResourceId;
using platform::RT_RCDATA;

const ResourceId kSettingsKey = ResourceId::Int(config::kSettingsResourceId);
const ResourceId kImagePackKey = ResourceId::Int(1);
const ResourceId kFontKey = ResourceId::Name(std::string("CAMBRIA"));
const String kFormPicturePrefix = std::string("FORM:");
// Resource names are stored with a 16-bit byte length.
constexpr size_t kMaxResourceNameBytes = 0xFFFF;

[[noreturn]] void Refuse(ExitCode code, const String& message) {
  throw Refusal(code, message);
}

// Bridges the validators, which return a problem text, to the exceptions used here: an empty text
// means the value passed. The default code blames the arguments, so failures of files must pass
// kExitFailure.
void RefuseIf(const String& problem, ExitCode code = kExitBadArguments) {
  if (!problem.empty()) Refuse(code, problem);
}

std::string ReadWholeFile(const String& what, const String& path) {
  const std::filesystem::path file = platform::FileSystemPath(path);
  std::error_code error;
  // The error_code overload does not throw. A path that cannot be examined gives a status that
  // fails one of the two tests below, so it ends in a Refusal like other bad input.
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) {
    Refuse(kExitFailure, platform::Format("%1 %2 does not exist", what, Quoted(path)));
  }
  if (!std::filesystem::is_regular_file(status)) {
    Refuse(kExitFailure, platform::Format("%1 %2 is not a file", what, Quoted(path)));
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // An empty file passes: inserting an empty buffer sets the fail bit on the output stream, not on
  // `in`. It comes back as an empty string, and rejecting that is left to the caller's format
  // check.
  if (!in || in.bad()) {
    Refuse(kExitFailure, platform::Format("cannot read %1 %2: %3", what, Quoted(path),
                                          platform::ValidUtf8(std::strerror(errno))));
  }
  // str() on an rvalue stream hands over its buffer instead of copying it, which matters for whole
  // launchers.
  return std::move(bytes).str();
}

// The text form of the public key in the PEM file at `path`.
String CheckedListKey(const String& path) {
  const std::string pem = ReadWholeFile(std::string("list key"), path);
  String problem;
  const std::string hex = engine::ListPublicKeyFromPem(pem, &problem);
  // An empty result is the failure signal, and only then is `problem` used.
  if (hex.empty()) {
    Refuse(kExitFailure, platform::Format("list key %1: %2", Quoted(path), problem));
  }
  return std::string(hex);
}

// The settings field of the --list-key options: the current key, then the next one when given.
String ListKeysField(const Options& options) {
  // Call this only when options.listKey is set, since it is dereferenced unchecked. A present but
  // empty value clears the stored key, which differs from an absent option, where the old key
  // stays.
  if (options.listKey->empty()) return String();
  String field = CheckedListKey(*options.listKey);
  if (options.nextListKey) {
    const String next = CheckedListKey(*options.nextListKey);
    // The comparison uses the decoded text form, so two different files holding one key are caught
    // as well as the same path given twice.
    if (next == field) {
      Refuse(kExitBadArguments,
             platform::Format("the two list keys %1 and %2 are the same key",
                              Quoted(*options.listKey), Quoted(*options.nextListKey)));
    }
    // The separator appears only when there is a second key. DescribeLauncher relies on that to
    // tell one key from two, and skips exactly one character after it.
    field += engine::kListKeySeparator + next;
  }
  return field;
}

// The settings field of one --print line and of one option.
struct SettingsText {
  const char* label;  // for --print
  const char* what;   // for messages
  String config::Settings::*field;
  std::optional<String> Options::*option;
};

// The link buttons' addresses, in the order --print shows them.
const SettingsText kLinkAddresses[] = {
    {"Forum address", "forum address", &config::Settings::ForumAddress, &Options::forum},
    {"Facebook address", "Facebook address", &config::Settings::FacebookAddress,
     &Options::facebook},
    {"Website address", "web site address", &config::Settings::WebsiteAddress, &Options::website},
    {"Account address", "account page address", &config::Settings::AccountAddress,
     &Options::account},
    {"Discord address", "Discord address", &config::Settings::DiscordAddress, &Options::discord},
};

// A first branding has nothing to keep: the fields the launcher cannot run without are needed.
void RefuseIncompleteFirstBranding(const Options& options) {
  String missing;
  // Gathers all gaps into one message. With only --server given, it reads "--game PATH and
  // --shortcut NAME (or --no-shortcut)".
  const auto need = [&missing](std::string_view what) {
    if (!missing.empty()) missing += " and ";
    missing += what;
  };
  if (!options.server) need("--server URL");
  if (!options.game) need("--game PATH");
  if (!options.shortcut && !options.noShortcut) need("--shortcut NAME (or --no-shortcut)");
  if (!missing.empty()) {
    Refuse(kExitBadArguments,
           platform::Format("the launcher carries no settings yet, so they need %1", missing));
  }
}

// `settings` with the fields `options` gives replaced, checked as a whole.
config::Settings SettingsFrom(const Options& options, config::Settings settings) {
  if (options.server) settings.ServerAddress = *options.server;
  RefuseIf(ServerAddressProblem(settings.ServerAddress));
  if (options.game) {
    String problem;
    // The stored path is the normalized form, not the operator's spelling. `problem` stays empty
    // on success, so RefuseIf then does nothing.
    settings.GamePath = NormalizedGamePath(*options.game, &problem);
    RefuseIf(problem);
  }
  if (options.shortcut) {
    settings.ShortcutName = *options.shortcut;
    // Giving a name switches the shortcut back on for a launcher that was branded without one.
    settings.SkipShortcut = false;
  }
  // Runs after the name is taken, so when both options are given the new name is stored but the
  // shortcut stays off. The name check needs the final flag and therefore follows.
  if (options.noShortcut) settings.SkipShortcut = true;
  RefuseIf(ShortcutNameProblem(settings.ShortcutName, settings.SkipShortcut));
  // The option can only set this flag. Leaving it out keeps the launcher's value, so a flag once
  // set stays set.
  if (options.reservedFlag) settings.ReservedFlag = true;
  if (options.reservedText) settings.ReservedText = *options.reservedText;
  if (options.news) settings.NewsAddress = *options.news;
  // Empty means no news page and skips the address check. The server address has no such exemption
  // above.
  if (!settings.NewsAddress.empty()) RefuseIf(NewsAddressProblem(settings.NewsAddress));
  if (options.listKey) settings.ListPublicKey = ListKeysField(options);
  if (options.connections) {
    String problem;
    settings.Connections = ConnectionsFromOption(*options.connections, &problem);
    RefuseIf(problem);
  }
  for (const SettingsText& link : kLinkAddresses) {
    // The option's presence decides, not its text: an empty value overwrites the old address and
    // so disconnects the button, while an absent option keeps it.
    if (options.*link.option) settings.*link.field = *(options.*link.option);
    const String& address = settings.*link.field;
    if (!address.empty()) RefuseIf(WebPageAddressProblem(std::string(link.what), address));
    RefuseIf(FieldLengthProblem(std::string(link.what), address));
  }

  RefuseIf(FieldLengthProblem(std::string("reserved text"), settings.ReservedText));
  RefuseIf(FieldLengthProblem(std::string("server address"), settings.ServerAddress));
  RefuseIf(FieldLengthProblem(std::string("shortcut name"), settings.ShortcutName));
  RefuseIf(FieldLengthProblem(std::string("game path"), settings.GamePath));
  RefuseIf(FieldLengthProblem(std::string("news address"), settings.NewsAddress));
  return settings;
}

// The settings `launcher` carries; nothing when it carries none. Raises Refusal when they are
// damaged.
}  // namespace

std::optional<config::Settings> CurrentSettings(const platform::ResourceBundle& launcher,
                                                const String& path) {
  // No entry and a bad entry are kept apart. The first returns nothing, which Brand treats as a
  // first branding; the second refuses, because starting from defaults would silently discard the
  // operator's earlier values.
  const auto* entry = launcher.Find(RT_RCDATA, kSettingsKey);
  if (!entry) return std::nullopt;
  config::Settings settings;
  if (!config::DecodeSettings(launcher.Load(*entry), settings)) {
    Refuse(kExitFailure,
           platform::Format("%1 carries damaged settings: their fields run past the resource's end",
                            Quoted(path)));
  }
  return settings;
}

// The returned view owns no bytes, so use it only while `launcher` is alive.
std::string_view ImagePackOf(const platform::ResourceBundle& launcher) {
  const auto* entry = launcher.Find(RT_RCDATA, kImagePackKey);
  return entry ? launcher.Load(*entry) : std::string_view();
}

namespace {

ResourceId FormPictureKey(const String& name) {
  const String resourceName = kFormPicturePrefix + name;
  // The limit counts the prefix too. "FORM:" takes 5 bytes, so a name may have up to 65530 bytes,
  // and one of 65531 is refused.
  if (resourceName.size() > kMaxResourceNameBytes) {
    Refuse(kExitBadArguments, std::string("the form picture name is too long"));
  }
  return ResourceId::Name(resourceName);
}

struct CheckedFontFile {
  std::string bytes;
  String family;  // what the font registers under
};

// Returns the bytes together with the family because Brand needs both: the bytes become the font
// resource, and the family goes into the string table. A font without a family is refused since
// the string entries would have no name to point at.
CheckedFontFile CheckedFont(const String& path) {
  std::string bytes = ReadWholeFile(std::string("font file"), path);
  if (!HasFontSignature(bytes)) {
    Refuse(kExitFailure,
           platform::Format("font file %1 is not a TrueType or OpenType font", Quoted(path)));
  }
  const String family = FontFamilyName(bytes);
  if (family.empty()) {
    Refuse(kExitFailure,
           platform::Format("font file %1 names no font family (its naming table has none)",
                            Quoted(path)));
  }
  return {std::move(bytes), family};
}

// Points every language's font entry ("resource|face", string table entries 0, 100, ...) at the
// family `family`, keeping the resource it names.
void SetFontFace(const platform::ResourceBundle& launcher, platform::ResourceWriter& writer,
                 const String& family) {
  // The loop has no fixed language count and ends at the first empty entry. Languages must
  // therefore sit at consecutive bases: an empty entry at 100 would leave one at 200 unchanged.
  for (uint32_t base = config::kEnglishBase;; base += config::kSecondLanguageBase) {
    const String entry = launcher.LoadString(base);
    if (entry.empty()) return;
    const size_t bar = entry.find('|');
    // With family "New", the entry "CAMBRIA|Old" becomes "CAMBRIA|New". An entry without a bar
    // names no resource, so it gets the name under which Brand stores the font.
    const String resource = bar == String::npos ? kFontKey.name : entry.substr(0, bar);
    writer.AddString(base, resource + '|' + family);
  }
}

std::string CheckedPng(const String& path) {
  std::string bytes = ReadWholeFile(std::string("picture"), path);
  if (!HasPngSignature(bytes)) {
    Refuse(kExitFailure, platform::Format("picture %1 is not a PNG image", Quoted(path)));
  }
  return bytes;
}

std::string CheckedImagePack(const String& path) {
  std::string bytes = ReadWholeFile(std::string("image pack"), path);
  String problem;
  // The structure is checked first, because the search for unusable images below reads the same
  // bytes as a pack.
  if (!skin::CheckPack(bytes, &problem)) {
    Refuse(kExitFailure,
           platform::Format("image pack %1 is not a valid image pack: %2", Quoted(path), problem));
  }
  if (const auto id = skin::FirstUnusableImage(bytes, skin::WindowImageIds())) {
    Refuse(
        kExitFailure,
        platform::Format("image pack %1 lacks image %2 (or it is not a picture), which the window "
                         "needs: a pack must carry ids -1, 50 to 55 and 150 to 155",
                         Quoted(path), *id));
  }
  return bytes;
}

String YesNo(bool value) {
  return value ? std::string("yes") : std::string("no");
}

String OrNone(const String& text) {
  return text.empty() ? std::string("(none)") : text;
}

// What --print shows of the connections setting: the default is named, and a number this build
// does not allow (a launcher branded by a newer tool) says what the launcher runs with instead.
String ConnectionsText(int setting) {
  const int used = engine::ConnectionsFromSetting(setting);
  // Zero is tested before the equality because it stands for the default, not for a count of
  // connections.
  if (setting == 0) return platform::Format("(default: %1)", used);
  if (setting == used) return platform::Format("%1", setting);
  return platform::Format("%1 (not from %2 to %3: runs with %4)", setting, engine::kMinConnections,
                          engine::kMaxConnections, used);
}

String SizeOrNone(const platform::ResourceBundle& launcher, const ResourceId& key) {
  const auto* entry = launcher.Find(RT_RCDATA, key);
  return entry ? platform::Format("%1 bytes", entry->size) : std::string("(none)");
}

}  // namespace

// The gate for both Brand and DescribeLauncher. Parsing alone would accept other programs with
// readable resources, so the marker must exist and its content must match exactly.
platform::ResourceBundle ReadLauncher(const String& path) {
  auto bundle = platform::ResourceBundle::Parse(ReadWholeFile(std::string("launcher"), path));
  if (!bundle) {
    Refuse(kExitFailure,
           platform::Format("%1 is not a launcher: its resources are damaged", Quoted(path)));
  }
  const auto* marker =
      bundle->Find(RT_RCDATA, ResourceId::Name(std::string(config::kLauncherMarkerName)));
  if (!marker || bundle->Load(*marker) != config::kLauncherMarkerBytes) {
    Refuse(kExitFailure,
           platform::Format("%1 is not a launcher (it carries no launcher marker resource)",
                            Quoted(path)));
  }
  return std::move(*bundle);
}

Branded Brand(const Options& options) {
  // The names are turned into keys before the launcher is opened, so an overlong name is reported
  // as a bad argument ahead of any file error. The pictures themselves are read later.
  std::vector<std::pair<ResourceId, String>> formPictures;
  for (const auto& [name, file] : options.formPictures) {
    formPictures.emplace_back(FormPictureKey(name), file);
  }

  const platform::ResourceBundle launcher = ReadLauncher(options.launcher);
  platform::ResourceWriter writer(launcher);
  // A run that only reskins skips this block, so it neither needs nor rewrites settings, and works
  // on a launcher that has none.
  if (options.WritesSettings()) {
    std::optional<config::Settings> current = CurrentSettings(launcher, options.launcher);
    if (!current) RefuseIncompleteFirstBranding(options);
    // Without current settings the merge starts from a default-constructed Settings. The
    // completeness check above must come first, or those defaults would stand in for required
    // values.
    const config::Settings settings = SettingsFrom(options, current.value_or(config::Settings()));
    writer.Add(RT_RCDATA, kSettingsKey, config::EncodeSettings(settings));
  }
  if (options.imagePack) writer.Add(RT_RCDATA, kImagePackKey, CheckedImagePack(*options.imagePack));
  if (options.font) {
    CheckedFontFile font = CheckedFont(*options.font);
    // The bytes are moved out of `font` here, while its family is a separate member and remains
    // usable on the next line.
    writer.Add(RT_RCDATA, kFontKey, std::move(font.bytes));
    SetFontFace(launcher, writer, font.family);
  }
  for (const auto& [key, file] : formPictures) writer.Add(RT_RCDATA, key, CheckedPng(file));

  // The path is settled before the signature block, because the warning names the file to sign
  // again.
  Branded branded{options.out.empty() ? options.launcher : options.out, String()};
  // A copy, because the certificate entry may be cleared in it while `launcher` stays as it was
  // read.
  std::string program(launcher.ProgramImage());
  if (const auto& signature = launcher.Signature()) {
    platform::ClearCertificateEntry(program, *signature);
    branded.warning = platform::Format(
        "%1 was signed, and its signature does not cover the branded bytes: it was dropped. Sign "
        "%2 again before publishing it",
        Quoted(options.launcher), Quoted(branded.path));
  }
  // WriteExecutable reports failure as text, which becomes a Refusal with the file exit code. Keep
  // new checks above this line, since a Refusal thrown after it would leave a changed file behind.
  RefuseIf(platform::WriteExecutable(branded.path, program, writer), kExitFailure);
  return branded;
}

String DescribeLauncher(const String& path) {
  const platform::ResourceBundle launcher = ReadLauncher(path);
  const std::optional<config::Settings> current = CurrentSettings(launcher, path);
  if (!current) {
    Refuse(kExitFailure,
           platform::Format("%1 carries no settings (not branded yet)", Quoted(path)));
  }
  const config::Settings& settings = *current;
  String text;
  const auto line = [&text](const char* name, const String& value) {
    text += std::string(name) + std::string(": ") + value + '\n';
  };
  line("Reserved text", settings.ReservedText);
  line("Server address", settings.ServerAddress);
  line("Shortcut name", settings.ShortcutName);
  line("Skip shortcut", YesNo(settings.SkipShortcut));
  line("Reserved flag", YesNo(settings.ReservedFlag));
  line("Game path", settings.GamePath);
  line("News address", OrNone(settings.NewsAddress));
  const String& keys = settings.ListPublicKey;
  // For a single key the search gives npos. substr(0, npos) then returns the whole field, and the
  // second line is left out.
  const size_t separator = keys.find(engine::kListKeySeparator);
  line("List key", OrNone(keys.substr(0, separator)));
  if (separator != String::npos) line("Next list key", keys.substr(separator + 1));
  for (const SettingsText& link : kLinkAddresses) line(link.label, OrNone(settings.*link.field));
  line("Connections", ConnectionsText(settings.Connections));
  line("Image pack", SizeOrNone(launcher, kImagePackKey));
  line("Font", SizeOrNone(launcher, kFontKey));
  const String fontEntry = launcher.LoadString(config::kEnglishBase);
  // For "CAMBRIA|Name" this prints "Name". Without a bar, npos + 1 wraps to 0 and the whole entry
  // is shown. Only the English entry is read; SetFontFace gives the other languages the same
  // family.
  line("Font face", OrNone(fontEntry.substr(fontEntry.find('|') + 1)));
  for (const auto& e : launcher.Entries()) {
    // Entries with numeric ids are skipped before the name is looked at. The prefix is cut off
    // again, so the printed name is the one --form-picture takes.
    if (e.type == RT_RCDATA && e.key.named && e.key.name.starts_with(kFormPicturePrefix)) {
      line("Form picture",
           platform::Format("%1 (%2 bytes)", e.key.name.substr(kFormPicturePrefix.size()), e.size));
    }
  }
  return text;
}

}  // namespace brandsmith
