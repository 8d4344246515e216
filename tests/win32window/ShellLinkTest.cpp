// The desktop shortcut as a shell link: written, then read back through IShellLinkW.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ostream>
#include <string>

#include "TempDir.h"
#include "platform/Exception.h"
#include "platform/windows/Wide.h"
#include "win32window/ShellLink.h"

namespace win32window {

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. A failed EXPECT_EQ on two links then prints their fields instead of raw bytes.
void PrintTo(const ShellLinkData& d, std::ostream* out) {
  *out << "{target \"" << d.Target << "\", folder \"" << d.WorkingFolder << "\", description \""
       << d.Description << "\", icon \"" << d.IconPath << "\" " << d.IconIndex << "}";
}

namespace {

// Any failure of the attribute query counts as "not there"; a folder of that name would count as
// existing.
bool Exists(const std::string& path) {
  return ::GetFileAttributesW(platform::os::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The result is ignored on purpose: a missing file is fine, so tests can call this both before and
// after their work.
void Remove(const std::string& path) {
  ::DeleteFileW(platform::os::Wide(path).c_str());
}

TEST(ShellLinkTest, WrittenLinkReadsBackWithTargetFolderDescriptionAndIcon) {
  testsupport::TempDir dir;
  // The two escaped bytes are the UTF-8 form of one umlaut, so the link's path only works if it is
  // converted to UTF-16 properly.
  const std::string link = dir / "Spiel D\xC3\xA4mmerung.lnk";
  const std::string target = "C:\\Games\\Duskhollow\\duskhollow-launcher.exe";
  WriteShellLink(link, target, "C:\\Games\\Duskhollow\\", "Play Duskhollow");
  const ShellLinkData read = ReadShellLink(link);
  // No icon is passed to WriteShellLink: the link is expected to take its icon from the target
  // itself, at index 0.
  EXPECT_EQ(read, (ShellLinkData{target, "C:\\Games\\Duskhollow\\", "Play Duskhollow", target, 0}));

  // Written again with other values, the file is replaced.
  WriteShellLink(link, "C:\\Other\\launcher.exe", "C:\\Other\\", "Play");
  EXPECT_EQ(ReadShellLink(link).Target, "C:\\Other\\launcher.exe");
  EXPECT_EQ(ReadShellLink(link).Description, "Play");
}

// The launcher knows its own path with "/" between names: the link holds the system's form, which
// GetPath (raw), the working folder and the icon location hand back as they were stored.
TEST(ShellLinkTest, PathsGivenWithSlashesAreStoredWithBackslashes) {
  testsupport::TempDir dir;
  const std::string link = dir / "slashes.lnk";
  // The folder has no trailing separator here and must come back without one; only the direction
  // of the slashes changes.
  WriteShellLink(link, "C:/Games/Duskhollow/duskhollow-launcher.exe", "C:/Games/Duskhollow",
                 "Play Duskhollow");
  const std::string target = "C:\\Games\\Duskhollow\\duskhollow-launcher.exe";
  EXPECT_EQ(ReadShellLink(link),
            (ShellLinkData{target, "C:\\Games\\Duskhollow", "Play Duskhollow", target, 0}));
}

TEST(ShellLinkTest, AFileThatIsNoLinkIsReportedWhenRead) {
  testsupport::TempDir dir;
  const std::string path = dir / "broken.lnk";
  // Share mode 0 locks out other openers, so the handle has to be closed before ReadShellLink
  // tries the file.
  HANDLE file = ::CreateFileW(platform::os::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, "not a link", 10, &written, nullptr);
  ::CloseHandle(file);
  // Two different failures, a file with foreign content and a file that does not exist, must end
  // in the same exception type.
  EXPECT_THROW(ReadShellLink(path), platform::Exception);
  EXPECT_THROW(ReadShellLink(dir / "missing.lnk"), platform::Exception);
}

TEST(ShellLinkTest, TheDesktopShortcutIsNamedAfterTheLinkName) {
  const std::string desktop = DesktopFolder();
  // Stops here, because an empty folder would turn the expected path into one at the root of the
  // drive.
  ASSERT_FALSE(desktop.empty());
  const std::string name = "Duskhollow test shortcut";
  const std::string expected = desktop + "\\" + name + ".lnk";
  // This is the real desktop of the account running the tests. A leftover from an aborted run is
  // removed first, so that the file found below must come from this call.
  Remove(expected);
  const std::string target = "C:\\Games\\launcher.exe";
  EXPECT_EQ(CreateDesktopShortcut(target, name, "C:\\Games\\", "Play Duskhollow"), expected);
  ASSERT_TRUE(Exists(expected));
  EXPECT_EQ(ReadShellLink(expected),
            (ShellLinkData{target, "C:\\Games\\", "Play Duskhollow", target, 0}));
  // EXPECT_EQ does not end the test, so the desktop is also tidied after a mismatch.
  Remove(expected);
}

TEST(ShellLinkTest, NamesThatCannotBeFileNamesWriteNothing) {
  const std::string desktop = DesktopFolder();
  // Covers the empty name, separators, reserved characters, a trailing dot or space, a control
  // character, and device names in either case, with or without an extension.
  for (const std::string name : {"", "a/b", "a\\b", "what?", "x:y", "star*", "quote\"", "<", "|",
                                 "trailing.", "trailing ", "CON", "nul.txt", "com1", "tab\tname"}) {
    EXPECT_FALSE(IsUsableLinkName(name)) << name;
    EXPECT_EQ(CreateDesktopShortcut("C:\\x.exe", name, "C:\\", "d"), "") << name;
  }
  // Near misses that must stay allowed: "console" merely begins with a device name, and dots are
  // refused at the end only, not inside or in front.
  for (const std::string name : {"Duskhollow", "Spiel D\xC3\xA4mmerung", "a.b", "console", "..a"})
    EXPECT_TRUE(IsUsableLinkName(name)) << name;
}

}  // namespace
}  // namespace win32window
