/*
 * Builds a setup program by running makensis on a script filled in from the launcher itself.
 * MakeSetupProgram first reads the launcher's shortcut name, file name and background picture,
 * refusing a launcher that lacks what it needs, and only then makes a scratch folder. Icon,
 * script, log and makensis's result all go into that folder, so `out` is touched by the last step
 * alone, once makensis has succeeded and its result has been read back. The failures checked for
 * here are thrown as Refusal, and the unwinding removes the folder.
 */
#include "brandsmith/SetupProgram.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "brandsmith/Branding.h"
#include "brandsmith/Refusal.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "skin/PngPack.h"

namespace brandsmith {

namespace {

// The window's background picture: the launcher's face, and so the setup's icon.
constexpr int32_t kBackgroundImage = -1;
// makensis from Debian's nsis package, or NSIS's on Windows, found on the PATH.
const char* const kMakensis = "makensis";
// The lines of makensis's output a refusal quotes.
constexpr size_t kQuotedLogLines = 12;

// Being [[noreturn]], it lets callers go on after a check as if it had passed, and lets
// NewScratchFolder end without a return value.
[[noreturn]] void Refuse(ExitCode code, const String& message) {
  throw Refusal(code, message);
}

// `text` as it must stand inside an NSIS string to mean itself: "$" starts a variable there and
// "$\"" is a quote.
String Literal(const String& text) {
  // For example, Cash$ "X" becomes Cash$$ $\"X$\". Only these two characters are rewritten; a line
  // break would still end the script line it lands in, which is why ReadLauncherFacts refuses
  // control characters in the name and file name.
  String out;
  for (const char c : text) {
    if (c == '$') {
      out += "$$";
    } else if (c == '"') {
      out += "$\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// The setup program's script; each @PLACEHOLDER@ stands for a literal text (SetupInputs).
constexpr const char* kSetupScript =
    R"(; The setup program of @NAME@, made by brandsmith --installer.
; The launcher is a 64-bit program, and so is its setup (Unicode, as every 64-bit one).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
Name "@NAME@"
OutFile "@OUT@"
; For the current user alone, without an administrator: the launcher writes the game beside
; itself, which a folder under Program Files would refuse.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\@NAME@"
SetCompressor /SOLID lzma
!define MUI_ICON "@ICON@"
!define MUI_UNICON "@ICON@"
!define MUI_FINISHPAGE_RUN "$INSTDIR\@LAUNCHER_FILE@"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\@NAME@"
!define START_MENU_ENTRY "$SMPROGRAMS\@NAME@.lnk"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Foreign is 1 when the install folder holds files but no earlier install: the uninstaller may
; remove the folder whole, so it must be the game's own.
Var Foreign
Function CheckFolder
  StrCpy $Foreign 0
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    Return
  ${EndIf}
  FindFirst $R0 $R1 "$INSTDIR\*"
  ${DoWhile} $R1 != ""
    ${If} $R1 != "."
    ${AndIf} $R1 != ".."
      StrCpy $Foreign 1
      ${Break}
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
FunctionEnd

Function .onVerifyInstDir
  Call CheckFolder
  ${If} $Foreign == 1
    Abort
  ${EndIf}
FunctionEnd

; A silent install (/S, /D=FOLDER) has no folder page to refuse a folder on.
Function .onInit
  ${If} ${Silent}
    Call CheckFolder
    ${If} $Foreign == 1
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=@LAUNCHER_FILE@" "@LAUNCHER_PATH@"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${START_MENU_ENTRY}" "$INSTDIR\@LAUNCHER_FILE@"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "@NAME@"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\@LAUNCHER_FILE@"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The launcher goes, with its entries (the desktop one is the launcher's own); the game's files
; go only when the player says so.
Section "Uninstall"
  Delete "$INSTDIR\@LAUNCHER_FILE@"
  Delete "$INSTDIR\uninstall.exe"
  Delete "${START_MENU_ENTRY}"
  Delete "$DESKTOP\@NAME@.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  MessageBox MB_YESNO|MB_ICONQUESTION "Remove the game files in $INSTDIR as well?" /SD IDNO IDNO keep
    RMDir /r "$INSTDIR"
  keep:
  RMDir "$INSTDIR"
SectionEnd
)";

// Lowest byte first, whatever the machine's own byte order: 9640 (0x25A8) in 4 bytes is A8 25 00
// 00. Bits above `size` bytes are dropped.
void PutLittleEndian(std::string& out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
}

// The colour of target pixel (x, y) of a `size` square drawn from the source square of `side`
// pixels at (left, top): the mean of the source pixels it covers, weighted by their alpha.
uint32_t AreaMean(const platform::Pixels& picture, int left, int top, int side, int size, int x,
                  int y) {
  // Neighbouring target pixels share a rounded edge, so shrinking leaves no gap and counts no
  // source pixel twice: with side 1080 and size 48, column 0 takes source columns 0 to 21 and
  // column 1 takes 22 to 44. The last column ends at left + side, inside the square.
  const int x0 = left + x * side / size, y0 = top + y * side / size;
  // When the source is smaller than the icon a block could round to nothing, so it is widened to
  // one pixel: with side 24 and size 48, columns 0 and 1 both take source column 0. This also
  // keeps `count` above zero for the division below.
  const int x1 = std::max(x0 + 1, left + (x + 1) * side / size);
  const int y1 = std::max(y0 + 1, top + (y + 1) * side / size);
  uint64_t alpha = 0, red = 0, green = 0, blue = 0, count = 0;
  for (int sy = y0; sy < y1; ++sy) {
    for (int sx = x0; sx < x1; ++sx) {
      const uint32_t argb = picture.At(sx, sy);
      // Without an alpha channel the top byte is not used, and the pixel counts as opaque.
      const uint64_t a = picture.HasAlpha ? argb >> 24 : 255;
      alpha += a;
      red += a * ((argb >> 16) & 0xFF);
      green += a * ((argb >> 8) & 0xFF);
      blue += a * (argb & 0xFF);
      ++count;
    }
  }
  // Nothing but transparent pixels: there is no colour to average, and the divisions by `alpha`
  // below would divide by zero.
  if (alpha == 0) return 0;
  // Alpha is averaged over all the pixels, the colours over the alpha sum. One opaque red pixel
  // beside one transparent pixel gives alpha 127 and red 255, so the edge fades without darkening.
  return static_cast<uint32_t>(alpha / count) << 24 | static_cast<uint32_t>(red / alpha) << 16 |
         static_cast<uint32_t>(green / alpha) << 8 | static_cast<uint32_t>(blue / alpha);
}

// create_directory returns true only when it made the folder, so a name already taken leads to
// another random one and two runs never share a folder. Other errors, such as a temporary folder
// that cannot be written, throw std::filesystem::filesystem_error instead of using up the
// attempts.
std::filesystem::path NewScratchFolder() {
  std::random_device random;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = temp / ("brandsmith-setup-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
  Refuse(kExitFailure,
         platform::Format("no new temporary folder in %1", Quoted(platform::Utf8Path(temp))));
}

// A folder of its own for makensis's files, removed with everything in it on every way out.
class ScratchFolder {
 public:
  ScratchFolder() : path_(NewScratchFolder()) {}
  // Also runs while a Refusal unwinds, so whatever is needed from the folder, the log's last lines
  // included, must have been copied out by then.
  ~ScratchFolder() { platform::RemoveTree(platform::Utf8Path(path_)); }
  // A copy would remove the same folder a second time, perhaps while the first object still used
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  String operator/(const char* name) const { return platform::Utf8Path(path_ / name); }

 private:
  std::filesystem::path path_;
};

void WriteScratchFile(const String& path, const std::string& bytes) {
  std::ofstream out(platform::FileSystemPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is caught here too: writing to it leaves the stream failed.
  if (!out) Refuse(kExitFailure, platform::Format("cannot write %1", Quoted(path)));
}

// Reports no error: a file that is missing or cannot be opened reads as an empty string.
// MakeSetupProgram relies on this when it looks for makensis's result.
std::string ReadScratchFile(const String& path) {
  std::ifstream in(platform::FileSystemPath(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

String LastLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  String last;
  // The comparison comes before the subtraction because size_t would wrap around on a short log.
  // With 15 lines and a count of 12 the loop starts at index 3; with 5 lines it starts at 0.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    last += lines[i] + '\n';
  // A program's output may be in any encoding, while the text goes into a message that is to be
  // UTF-8.
  return platform::ValidUtf8(last);
}

bool HasControlCharacter(const String& text) {
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
  // negative there and pass for values below 0x20.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

String FileNameOf(const String& path) {
  return platform::Utf8Path(platform::FileSystemPath(path).filename());
}

bool EndsWithExe(const String& name) {
  // More than four characters, so a bare ".exe" with no name before it is refused; "Game.EXE" is
  // accepted.
  return name.size() > 4 && platform::EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".exe");
}

// What the launcher gives the setup program: its name, its file name and its icon. Raises
// Refusal when it is not a branded Windows launcher.
struct LauncherFacts {
  String name, file;
  platform::Pixels face;
};

// The checks run from the file to its contents: a Windows program, a name Windows will start,
// settings, a usable name, a picture. The first that fails decides the message. A wrong file name
// counts as bad arguments, the others as plain failures.
LauncherFacts ReadLauncherFacts(const String& path) {
  const platform::ResourceBundle launcher = ReadLauncher(path);
  // A Windows executable begins with the two letters of its DOS header.
  if (!launcher.ProgramImage().starts_with("MZ")) {
    Refuse(kExitFailure,
           platform::Format("%1 is not a Windows launcher: a setup program installs the Windows "
                            "build, duskhollow-launcher.exe",
                            Quoted(path)));
  }
  LauncherFacts facts;
  facts.file = FileNameOf(path);
  if (!EndsWithExe(facts.file)) {
    Refuse(kExitBadArguments,
           platform::Format("%1: Windows starts a program only by a name ending in \".exe\"",
                            Quoted(path)));
  }
  const std::optional<config::Settings> settings = CurrentSettings(launcher, path);
  if (!settings) {
    Refuse(kExitFailure,
           platform::Format("%1 carries no settings (not branded yet)", Quoted(path)));
  }
  // The same name makes the install folder, the Start-menu entry and the uninstall key. The
  // script's uninstaller also deletes the desktop link of this name, so it has to be the name the
  // launcher gives its own shortcut.
  facts.name = settings->ShortcutName;
  if (HasControlCharacter(facts.name) || HasControlCharacter(facts.file)) {
    Refuse(kExitFailure, platform::Format("%1: its name or shortcut name holds a control character",
                                          Quoted(path)));
  }
  if (facts.name.empty()) {
    Refuse(kExitFailure,
           platform::Format("%1 has no shortcut name: brand it with --shortcut NAME, which also "
                            "names the game in the setup program",
                            Quoted(path)));
  }
  const std::optional<platform::Pixels> face =
      skin::ImageFromPack(ImagePackOf(launcher), kBackgroundImage);
  // IconFile reads at least one source pixel for each icon pixel, so a picture without pixels must
  // not get that far.
  if (!face || face->Empty()) {
    Refuse(kExitFailure,
           platform::Format("%1 carries no usable image pack: its background picture is the setup "
                            "program's icon",
                            Quoted(path)));
  }
  facts.face = *face;
  return facts;
}

}  // namespace

// Copies the template one character at a time, and at each position first tests whether a
// placeholder starts there. No placeholder's text begins another's, so their order in the table
// does not matter. Values pass through Literal here, so callers hand them over unescaped. Text
// between at signs that is not in the table is copied unchanged.
std::string SetupScript(const SetupInputs& in) {
  const std::pair<std::string_view, const String*> placeholders[] = {
      {"@NAME@", &in.name},
      {"@OUT@", &in.outPath},
      {"@ICON@", &in.iconPath},
      {"@LAUNCHER_FILE@", &in.launcherFile},
      {"@LAUNCHER_PATH@", &in.launcherPath}};
  // One pass over the template: a value that happens to hold a placeholder's text stays as it is.
  const std::string_view text = kSetupScript;
  std::string script;
  for (size_t at = 0; at < text.size();) {
    const auto placeholder =
        std::find_if(std::begin(placeholders), std::end(placeholders),
                     [&](const auto& p) { return text.substr(at).starts_with(p.first); });
    if (placeholder == std::end(placeholders)) {
      script += text[at++];
    } else {
      script += Literal(*placeholder->second);
      // Skips the placeholder in the template, not the value's length; the value itself is not
      // scanned again.
      at += placeholder->first.size();
    }
  }
  return script;
}

std::string IconFile(const platform::Pixels& picture) {
  const int size = kSetupIconSize;
  const int side = std::min(picture.Width, picture.Height);
  // The crop is centred: a picture of 1920 by 1080 gives side 1080, left 420 and top 0.
  const int left = (picture.Width - side) / 2, top = (picture.Height - side) / 2;
  // Each row of the one-bit mask is padded to a multiple of 4 bytes: 48 pixels need 6 bytes and
  // take 8. The pixels are then 48 * 48 * 4 = 9216 bytes and the mask 8 * 48 = 384, so
  // `image_bytes` is 9600.
  const size_t mask_row = static_cast<size_t>((size + 31) / 32 * 4);
  const size_t image_bytes = static_cast<size_t>(size * size * 4) + mask_row * size;
  std::string ico;
  // The icon directory with its one entry (0 means 256 in a side's byte).
  PutLittleEndian(ico, 0, 2);
  PutLittleEndian(ico, 1, 2);  // an icon
  PutLittleEndian(ico, 1, 2);  // one image
  PutLittleEndian(ico, size % 256, 1);
  PutLittleEndian(ico, size % 256, 1);
  PutLittleEndian(ico, 0, 2);   // no palette
  PutLittleEndian(ico, 1, 2);   // planes
  PutLittleEndian(ico, 32, 2);  // bits a pixel
  // The entry's size covers the 40-byte bitmap header as well: 9640 for a 48-pixel icon. The next
  // field is where the image starts, after the 6-byte directory and its single 16-byte entry.
  PutLittleEndian(ico, 40 + image_bytes, 4);
  PutLittleEndian(ico, 6 + 16, 4);
  // The image: a bitmap header (twice the height: colours, then the transparency mask), the
  // pixels bottom row first as blue, green, red, alpha, then an empty mask (alpha rules).
  PutLittleEndian(ico, 40, 4);
  PutLittleEndian(ico, static_cast<uint64_t>(size), 4);
  PutLittleEndian(ico, static_cast<uint64_t>(2 * size), 4);
  PutLittleEndian(ico, 1, 2);
  PutLittleEndian(ico, 32, 2);
  PutLittleEndian(ico, 0, 4);  // uncompressed
  PutLittleEndian(ico, image_bytes, 4);
  PutLittleEndian(ico, 0, 16);  // resolution and palette counts
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const uint32_t argb = AreaMean(picture, left, top, side, size, x, y);
      PutLittleEndian(ico, argb, 4);  // little-endian 0xAARRGGBB is blue, green, red, alpha
    }
  }
  ico.append(mask_row * size, '\0');
  return ico;
}

void MakeSetupProgram(const String& launcher, const String& out) {
  // Read before the scratch folder exists, so an unsuitable launcher is refused without anything
  // being created.
  const LauncherFacts facts = ReadLauncherFacts(launcher);
  const ScratchFolder scratch;
  // Filled by position, so the values must keep the order of SetupInputs' fields; all five are
  // strings, and a swap would still compile. The launcher's path is made absolute because makensis
  // switches to the script's folder, where a relative path would not be found.
  SetupInputs inputs{
      facts.name, facts.file,
      platform::Utf8Path(std::filesystem::absolute(platform::FileSystemPath(launcher))),
      scratch / "setup.ico", scratch / "setup.exe"};
  WriteScratchFile(inputs.iconPath, IconFile(facts.face));
  // UTF-8 with its byte order mark, which tells makensis the script's encoding.
  WriteScratchFile(scratch / "setup.nsi", "\xEF\xBB\xBF" + SetupScript(inputs));

  const String log = scratch / "makensis.log";
  // Verbosity 2 limits makensis to warnings and errors, so the last lines of the log are likely to
  // hold the reason for a failure.
  const int code = platform::os::RunProgram(kMakensis, {"-V2", scratch / "setup.nsi"}, log);
  // A negative code means the program did not start, so there is no log worth quoting and the
  // system's error text is given instead. Positive codes are makensis's own.
  if (code < 0) {
    Refuse(kExitFailure, platform::Format("makensis could not be started (%1): install NSIS "
                                          "(Debian: apt-get install nsis)",
                                          platform::LastErrorText()));
  }
  if (code != 0) {
    Refuse(kExitFailure, platform::Format("makensis failed (exit code %1):\n%2", code,
                                          LastLines(ReadScratchFile(log), kQuotedLogLines)));
  }
  const std::string setup = ReadScratchFile(inputs.outPath);
  // Covers a missing result as well as an empty one, since ReadScratchFile gives an empty string
  // for both.
  if (setup.empty()) Refuse(kExitFailure, std::string("makensis wrote no setup program"));
  // The finished program is passed on from memory, so `out` need not be on the same disk as the
  // temporary folder. An empty answer means success; otherwise it is the reason to show.
  const std::string problem = platform::os::ReplaceFileWhole(out, {setup}, true);
  if (!problem.empty()) {
    Refuse(kExitFailure, platform::Format("cannot write %1: %2", Quoted(out), problem));
  }
}

}  // namespace brandsmith
