// The desktop shortcut as a desktop entry in the user's desktop folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "WindowRig.h"
#include "platform/Process.h"
#include "window/DesktopIcon.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

class DesktopEntry : public ::testing::Test {
 protected:
  // The desktop folder has to be made here, because CreateDesktopIcon writes into an existing one
  // but does not create it.
  void SetUp() override { fs::create_directories(home_.Desktop()); }
  std::string EntryPath(const std::string& name) { return home_.Desktop() + "/" + name; }
  std::string ApplicationsFolder() { return home_.Path() + "/.local/share/applications"; }
  // Only the name varies between tests. The launcher's path contains a space, so the Exec line has
  // to be quoted.
  void Create(const QString& name) {
    window::CreateDesktopIcon(QStringLiteral("/opt/dusk hollow/launcher"), name,
                              QStringLiteral("/opt/dusk hollow/"),
                              QStringLiteral("Play Duskhollow"), QStringLiteral("/icons/d.png"));
  }
  // GoogleTest builds a new fixture for each test, so every test starts with its own home folder.
  windowtest::TemporaryHome home_;
};

TEST_F(DesktopEntry, IsWrittenAsNameDotDesktopAndReplacedOnTheNextStart) {
  Create(QStringLiteral("Duskhollow"));
  const std::string path = EntryPath("Duskhollow.desktop");
  // The same space is quoted in Exec but left bare in Path: Exec is split into arguments, Path is
  // one plain value.
  const std::string expected =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Duskhollow\n"
      "Comment=Play Duskhollow\n"
      "Exec=\"/opt/dusk hollow/launcher\"\n"
      "Path=/opt/dusk hollow/\n"
      "Icon=/icons/d.png\n"
      "Terminal=false\n";
  EXPECT_EQ(ReadFile(path), expected);
  // Some desktops refuse to start an entry from the desktop folder unless it is executable.
  EXPECT_TRUE((fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The same entry where docks look for applications.
  const std::string application = ApplicationsFolder() + "/Duskhollow.desktop";
  EXPECT_EQ(ReadFile(application), expected);
  // Both copies are altered, to show that the next start overwrites each of them and does not keep
  // edits.
  WriteFile(path, "changed by the player");
  WriteFile(application, "changed by the player");
  Create(QStringLiteral("Duskhollow"));
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(ReadFile(application), expected);
}

TEST_F(DesktopEntry, NothingIsWrittenForAnEmptyOrUnusableName) {
  // "a/b" would point into a sub-folder, and "." and ".." are not file names of their own.
  for (const char* name : {"", "a/b", ".", ".."}) Create(QString::fromLatin1(name));
  EXPECT_TRUE(fs::is_empty(home_.Desktop()));
  // The folder may exist as long as it is empty. The order of the operands matters, since is_empty
  // throws for a missing path.
  EXPECT_FALSE(fs::exists(ApplicationsFolder()) && !fs::is_empty(ApplicationsFolder()));
}

TEST_F(DesktopEntry, AMissingDesktopFolderIsNotCreatedButTheApplicationsFolderIs) {
  // remove deletes a folder only when it is empty, which it still is right after SetUp.
  fs::remove(home_.Desktop());
  Create(QStringLiteral("Duskhollow"));
  EXPECT_FALSE(fs::exists(home_.Desktop()));
  EXPECT_TRUE(fs::exists(ApplicationsFolder() + "/Duskhollow.desktop"));
}

TEST(DesktopEntryQuoting, ExecArgumentsFollowTheDesktopEntryRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/game/launcher", "/opt/game/launcher"},
      {"/opt/my game/launcher", "\"/opt/my game/launcher\""},
      {"/opt/a$b/l", "\"/opt/a\\$b/l\""},
      {"/opt/a\"b/l", "\"/opt/a\\\"b/l\""},
      {"/opt/a\\b/l", "\"/opt/a\\\\b/l\""},
      {"/opt/100%/l", "/opt/100%%/l"},
      {"/opt/a`b/l", "\"/opt/a\\`b/l\""},
  };
  for (const auto& [argument, quoted] : cases)
    EXPECT_EQ(window::QuoteExecArgument(QString::fromUtf8(argument)), QString::fromUtf8(quoted))
        << argument;
  // The value's own escaping doubles the backslash again.
  EXPECT_EQ(window::EscapeEntryValue(QStringLiteral("\"/a\\\\b\"")),
            QStringLiteral("\"/a\\\\\\\\b\""));
  // A leading space would be lost when the entry is read, and a line break would end the value, so
  // they become \s and \n.
  EXPECT_EQ(window::EscapeEntryValue(QStringLiteral(" x\ny")), QStringLiteral("\\sx\\ny"));
}

TEST(LauncherStart, WritesTheEntryForTheLauncherUnlessTheSettingsSkipIt) {
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "written");
    // Each round starts a launcher with a home of its own, so the entry from the "written" round
    // cannot show up in the "skipped" one.
    windowtest::Window window([&](config::Settings& s) {
      s.SkipShortcut = skip;
      s.ShortcutName = "Dusk Hollow";
    });
    ASSERT_TRUE(window.WaitForRunEnd());
    const std::string path = window.home.Desktop() + "/Dusk Hollow.desktop";
    EXPECT_EQ(fs::exists(path), !skip);
    if (skip) continue;
    const std::string text = ReadFile(path);
    // The order counts: the path is first quoted as an argument, then escaped as an entry value.
    // The rules themselves are checked in the test above; this one checks that start-up applies
    // them to the running executable.
    const QString exec =
        window::QuoteExecArgument(QString::fromStdString(platform::ExecutablePath()));
    EXPECT_NE(text.find("Exec=" + window::EscapeEntryValue(exec).toStdString() + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Path=" + window.launcherFolder + "\n"), std::string::npos);
    EXPECT_NE(text.find("Comment=Play Duskhollow\n"), std::string::npos);
    const std::string icon = window.home.Path() + "/.local/share/icons/Dusk Hollow.png";
    EXPECT_NE(text.find("Icon=" + icon + "\n"), std::string::npos);
    // An image that is missing or unreadable loads as a null QImage of size 0 by 0, so this also
    // proves that the icon file was written.
    EXPECT_EQ(QImage(QString::fromStdString(icon)).size(), QSize(256, 256));
  }
}

}  // namespace
