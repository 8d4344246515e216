/*
 * Writes and reads shell link files through COM, and builds the desktop shortcut on top of that.
 * Writing and reading both create a fresh link object, use IShellLinkW for its fields and
 * IPersistFile for the file, and turn a failed step into an exception. The shortcut routine checks
 * the name and finds the desktop before it touches COM, then turns such an exception into an empty
 * path.
 */
#include "win32window/ShellLink.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/windows/Wide.h"
#include "win32window/Com.h"

namespace win32window {

namespace {

// The longest path IShellLinkW hands back.
constexpr int kLinkTextLimit = 32768;

constexpr std::string_view kForbiddenNameCharacters = "<>:\"/\\|?*";
// Names the system keeps for devices, with or without an extension.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// Success codes other than S_OK, such as S_FALSE, pass as well. The buffer fits exactly: "0x",
// eight hex digits and the terminator make 11 characters, as in 0x80070005.
void Check(HRESULT result, std::string_view step) {
  if (FAILED(result)) {
    char code[11];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    throw platform::Exception(platform::Format("%1 failed (%2)", step, code));
  }
}

// A new shell link object with its file interface.
void CreateLink(ComPtr<IShellLinkW>& link, ComPtr<IPersistFile>& file) {
  Check(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           link.Out()),
        "CoCreateInstance(ShellLink)");
  Check(link->QueryInterface(IID_IPersistFile, file.Out()), "QueryInterface(IPersistFile)");
}

// Going through c_str() ends the view at the first null character; the buffer itself is always
// kLinkTextLimit long, and its padding would otherwise become part of the text.
platform::String TextOf(const std::wstring& buffer) {
  return platform::os::Narrow(std::wstring_view(buffer.c_str()));
}

}  // namespace

void WriteShellLink(const platform::String& linkPath, const platform::String& target,
                    const platform::String& workingFolder, const platform::String& description) {
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released while COM is still initialised on this thread.
  const ComScope com;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  CreateLink(link, file);
  Check(link->SetDescription(platform::os::Wide(description).c_str()), "SetDescription");
  // The link keeps its paths as given, and Explorer shows them so: in the system's own form.
  const std::wstring program = platform::os::BackslashPath(target);
  Check(link->SetPath(program.c_str()), "SetPath");
  Check(link->SetWorkingDirectory(platform::os::BackslashPath(workingFolder).c_str()),
        "SetWorkingDirectory");
  Check(link->SetIconLocation(program.c_str(), 0), "SetIconLocation");
  // FALSE writes the file without making it the link object's current file, which is enough
  // because the object is dropped right after.
  Check(file->Save(platform::os::Wide(linkPath).c_str(), FALSE), "IPersistFile::Save");
}

ShellLinkData ReadShellLink(const platform::String& linkPath) {
  const ComScope com;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  CreateLink(link, file);
  Check(file->Load(platform::os::Wide(linkPath).c_str(), STGM_READ), "IPersistFile::Load");
  ShellLinkData data;
  std::wstring buffer(kLinkTextLimit, L'\0');
  // SLGP_RAWPATH: the path as stored, without expanding environment variables.
  Check(link->GetPath(buffer.data(), kLinkTextLimit, nullptr, SLGP_RAWPATH), "GetPath");
  data.Target = TextOf(buffer);
  // Clearing the buffer between calls means that a field for which nothing is written reads as
  // empty, not as the text of the field before it.
  buffer.assign(kLinkTextLimit, L'\0');
  Check(link->GetWorkingDirectory(buffer.data(), kLinkTextLimit), "GetWorkingDirectory");
  data.WorkingFolder = TextOf(buffer);
  buffer.assign(kLinkTextLimit, L'\0');
  Check(link->GetDescription(buffer.data(), kLinkTextLimit), "GetDescription");
  data.Description = TextOf(buffer);
  buffer.assign(kLinkTextLimit, L'\0');
  Check(link->GetIconLocation(buffer.data(), kLinkTextLimit, &data.IconIndex), "GetIconLocation");
  data.IconPath = TextOf(buffer);
  return data;
}

// The empty test must come first, since back() needs at least one character. The bytes are read as
// unsigned: as signed values, the bytes of non-ASCII UTF-8 letters would be negative, fall below
// 0x20 and be refused.
bool IsUsableLinkName(const platform::String& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || kForbiddenNameCharacters.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  // Just the part before the first dot counts, in lower case: "CON.backup" gives "con" and is
  // refused, while "console" passes. A name without a dot is taken whole.
  const platform::String stem = platform::AsciiLower(name.substr(0, name.find('.')));
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) == kDeviceNames.end();
}

// The path is converted before its memory is freed. CoTaskMemFree runs on failure too, where path
// may still be null, which it accepts.
platform::String DesktopFolder() {
  PWSTR path = nullptr;
  platform::String folder;
  // KF_FLAG_DONT_VERIFY would hand out a folder that is not there; without it a missing desktop
  // gives no folder.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)))
    folder = platform::os::Narrow(path);
  ::CoTaskMemFree(path);
  return folder;
}

platform::String CreateDesktopShortcut(const platform::String& target,
                                       const platform::String& linkName,
                                       const platform::String& workingFolder,
                                       const platform::String& description) {
  if (!IsUsableLinkName(linkName)) return {};
  const platform::String desktop = DesktopFolder();
  if (desktop.empty()) return {};
  const platform::String path = desktop + "\\" + linkName + ".lnk";
  // Only platform::Exception, which Check throws for a failed COM step, becomes an empty result;
  // exceptions of other types still reach the caller.
  try {
    WriteShellLink(path, target, workingFolder, description);
  } catch (const platform::Exception&) {
    return {};
  }
  return path;
}

}  // namespace win32window
