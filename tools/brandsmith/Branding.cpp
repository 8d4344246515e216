#include "brandsmith/Branding.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "brandsmith/Refusal.h"
#include "brandsmith/Validation.h"
#include "config/LauncherMarker.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/ListSignature.h"
#include "platform/ResourceWriter.h"
#include "skin/PngPack.h"

namespace brandsmith {

namespace {

using platform::ResourceId;
using platform::RT_RCDATA;

const ResourceId kSettingsKey = ResourceId::Int(config::kSettingsResourceId);
const ResourceId kImagePackKey = ResourceId::Int(1);
const ResourceId kFontKey = ResourceId::Name(QStringLiteral("CAMBRIA"));
const String kFormPicturePrefix = QStringLiteral("FORM:");
// Resource names are stored with a 16-bit byte length.
constexpr qsizetype kMaxResourceNameBytes = 0xFFFF;

String Quoted(const String& text) {
  return u'"' + text + u'"';
}

[[noreturn]] void Refuse(ExitCode code, const String& message) {
  throw Refusal(code, message);
}

void RefuseIf(const String& problem, ExitCode code = kExitBadArguments) {
  if (!problem.isEmpty()) Refuse(code, problem);
}

std::string ReadWholeFile(const String& what, const String& path) {
  const std::filesystem::path file(path.toStdString());
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) {
    Refuse(kExitFailure, QStringLiteral("%1 %2 does not exist").arg(what, Quoted(path)));
  }
  if (!std::filesystem::is_regular_file(status)) {
    Refuse(kExitFailure, QStringLiteral("%1 %2 is not a file").arg(what, Quoted(path)));
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    Refuse(kExitFailure, QStringLiteral("cannot read %1 %2: %3")
                             .arg(what, Quoted(path), String::fromLocal8Bit(std::strerror(errno))));
  }
  return std::move(bytes).str();
}

// The text form of the public key in the PEM file at `path`.
String CheckedListKey(const String& path) {
  const std::string pem = ReadWholeFile(QStringLiteral("list key"), path);
  String problem;
  const std::string hex = engine::ListPublicKeyFromPem(pem, &problem);
  if (hex.empty()) {
    Refuse(kExitFailure, QStringLiteral("list key %1: %2").arg(Quoted(path), problem));
  }
  return QString::fromLatin1(hex);
}

config::Settings SettingsFrom(const Options& options) {
  config::Settings settings;
  settings.ServerAddress = *options.server;
  RefuseIf(ServerAddressProblem(settings.ServerAddress));
  String problem;
  settings.GamePath = NormalizedGamePath(*options.game, &problem);
  RefuseIf(problem);
  settings.ShortcutName = options.shortcut.value_or(String());
  settings.SkipShortcut = options.noShortcut;
  RefuseIf(ShortcutNameProblem(settings.ShortcutName, settings.SkipShortcut));
  settings.ReservedFlag = options.reservedFlag;
  settings.ReservedText = options.reservedText.value_or(String());
  settings.NewsAddress = options.news.value_or(String());
  if (!settings.NewsAddress.isEmpty()) RefuseIf(NewsAddressProblem(settings.NewsAddress));
  if (options.listKey) settings.ListPublicKey = CheckedListKey(*options.listKey);

  RefuseIf(FieldLengthProblem(QStringLiteral("reserved text"), settings.ReservedText));
  RefuseIf(FieldLengthProblem(QStringLiteral("server address"), settings.ServerAddress));
  RefuseIf(FieldLengthProblem(QStringLiteral("shortcut name"), settings.ShortcutName));
  RefuseIf(FieldLengthProblem(QStringLiteral("game path"), settings.GamePath));
  RefuseIf(FieldLengthProblem(QStringLiteral("news address"), settings.NewsAddress));
  return settings;
}

ResourceId FormPictureKey(const String& name) {
  const String resourceName = kFormPicturePrefix + name;
  if (resourceName.toUtf8().size() > kMaxResourceNameBytes) {
    Refuse(kExitBadArguments, QStringLiteral("the form picture name is too long"));
  }
  return ResourceId::Name(resourceName);
}

std::string CheckedFont(const String& path) {
  std::string bytes = ReadWholeFile(QStringLiteral("font file"), path);
  if (!HasFontSignature(bytes)) {
    Refuse(kExitFailure,
           QStringLiteral("font file %1 is not a TrueType or OpenType font").arg(Quoted(path)));
  }
  return bytes;
}

std::string CheckedPng(const String& path) {
  std::string bytes = ReadWholeFile(QStringLiteral("picture"), path);
  if (!HasPngSignature(bytes)) {
    Refuse(kExitFailure, QStringLiteral("picture %1 is not a PNG image").arg(Quoted(path)));
  }
  return bytes;
}

std::string CheckedImagePack(const String& path) {
  std::string bytes = ReadWholeFile(QStringLiteral("image pack"), path);
  String problem;
  if (!skin::CheckPack(bytes, &problem)) {
    Refuse(
        kExitFailure,
        QStringLiteral("image pack %1 is not a valid image pack: %2").arg(Quoted(path), problem));
  }
  return bytes;
}

String YesNo(bool value) {
  return value ? QStringLiteral("yes") : QStringLiteral("no");
}

String OrNone(const String& text) {
  return text.isEmpty() ? QStringLiteral("(none)") : text;
}

String SizeOrNone(const platform::ResourceBundle& launcher, const ResourceId& key) {
  const auto* entry = launcher.Find(RT_RCDATA, key);
  return entry ? QStringLiteral("%1 bytes").arg(entry->size) : QStringLiteral("(none)");
}

}  // namespace

platform::ResourceBundle ReadLauncher(const String& path) {
  auto bundle = platform::ResourceBundle::Parse(ReadWholeFile(QStringLiteral("launcher"), path));
  if (!bundle) {
    Refuse(kExitFailure,
           QStringLiteral("%1 is not a launcher: its resources are damaged").arg(Quoted(path)));
  }
  const auto* marker =
      bundle->Find(RT_RCDATA, ResourceId::Name(QString::fromLatin1(config::kLauncherMarkerName)));
  if (!marker || bundle->Load(*marker) != config::kLauncherMarkerBytes) {
    Refuse(kExitFailure,
           QStringLiteral("%1 is not a launcher (it carries no launcher marker resource)")
               .arg(Quoted(path)));
  }
  return std::move(*bundle);
}

String Brand(const Options& options) {
  std::optional<config::Settings> settings;
  if (options.WritesSettings()) settings = SettingsFrom(options);
  std::vector<std::pair<ResourceId, String>> formPictures;
  for (const auto& [name, file] : options.formPictures) {
    formPictures.emplace_back(FormPictureKey(name), file);
  }

  const platform::ResourceBundle launcher = ReadLauncher(options.launcher);
  platform::ResourceWriter writer(launcher);
  if (settings) writer.Add(RT_RCDATA, kSettingsKey, config::EncodeSettings(*settings));
  if (options.imagePack) writer.Add(RT_RCDATA, kImagePackKey, CheckedImagePack(*options.imagePack));
  if (options.font) writer.Add(RT_RCDATA, kFontKey, CheckedFont(*options.font));
  for (const auto& [key, file] : formPictures) writer.Add(RT_RCDATA, key, CheckedPng(file));

  const String target = options.out.isEmpty() ? options.launcher : options.out;
  RefuseIf(platform::WriteExecutable(target, launcher.ProgramImage(), writer), kExitFailure);
  return target;
}

String DescribeLauncher(const String& path) {
  const platform::ResourceBundle launcher = ReadLauncher(path);
  const auto* entry = launcher.Find(RT_RCDATA, kSettingsKey);
  if (!entry) {
    Refuse(kExitFailure,
           QStringLiteral("%1 carries no settings (not branded yet)").arg(Quoted(path)));
  }
  config::Settings settings;
  if (!config::DecodeSettings(launcher.Load(*entry), settings)) {
    Refuse(kExitFailure,
           QStringLiteral("%1 carries damaged settings: their fields run past the resource's end")
               .arg(Quoted(path)));
  }
  String text;
  const auto line = [&text](const char* name, const String& value) {
    text += QString::fromLatin1(name) + QStringLiteral(": ") + value + u'\n';
  };
  line("Reserved text", settings.ReservedText);
  line("Server address", settings.ServerAddress);
  line("Shortcut name", settings.ShortcutName);
  line("Skip shortcut", YesNo(settings.SkipShortcut));
  line("Reserved flag", YesNo(settings.ReservedFlag));
  line("Game path", settings.GamePath);
  line("News address", OrNone(settings.NewsAddress));
  line("List key", OrNone(settings.ListPublicKey));
  line("Image pack", SizeOrNone(launcher, kImagePackKey));
  line("Font", SizeOrNone(launcher, kFontKey));
  for (const auto& e : launcher.Entries()) {
    if (e.type == RT_RCDATA && e.key.named && e.key.name.startsWith(kFormPicturePrefix)) {
      line("Form picture", QStringLiteral("%1 (%2 bytes)").arg(e.key.name.mid(5)).arg(e.size));
    }
  }
  return text;
}

}  // namespace brandsmith
