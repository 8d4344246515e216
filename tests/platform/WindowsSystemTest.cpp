// The Windows side of the per-system calls: share modes that make a file "in use", links that
// lead out of the game folder, long and non-ASCII paths, the detached batch, collation.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <winioctl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"
#include "platform/Collation.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace os = platform::os;

namespace {

// Checks the Windows behaviour of the platform calls on real files, folders and processes. Paths
// are UTF-8 with "/" throughout, and this function turns them into wide strings where a test calls
// Windows directly. Such direct calls set up what the platform calls must cope with, such as a
// file held open with a chosen share mode or a junction. The tests then look at the result
// together with errno or the system's own error code, and work in a TempFolder that removes its
// content when they end.
std::wstring Wide(const std::string& utf8) {
  const std::u16string units = platform::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// A fresh folder in the user's temporary folder, removed with all it holds.
class TempFolder {
 public:
  TempFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The process id keeps test runs at the same time apart, and the counter steps past folders
    // that exist already, whether from this process or left by an earlier one with the same id.
    for (int i = 0;; ++i) {
      path_ = platform::Utf8Path(base) + "/dusk-test-" + std::to_string(::GetCurrentProcessId()) +
              "-" + std::to_string(i);
      if (os::CreateFolder(path_)) break;
      // Only a name that is taken leads to another try. With other errors, such as a folder that
      // cannot be written to, the loop would never end.
      if (errno != EEXIST) throw std::runtime_error("cannot create " + path_);
    }
  }
  ~TempFolder() { platform::RemoveTree(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  const int fd = os::OpenFileForWriting(path);
  // A failed ASSERT leaves only this helper: the test that called it is marked as failed but goes
  // on.
  ASSERT_GE(fd, 0) << path;
  EXPECT_TRUE(os::WriteAll(fd, bytes.data(), bytes.size()));
  EXPECT_TRUE(os::CloseFile(fd));
}

// The layout Windows expects for a junction's data. The tag and the two words after it form an
// 8-byte header, four words follow, and path begins at byte 16. Offsets and lengths are in bytes,
// and the offsets count from path, not from the start of the structure.
struct ReparseMountPoint {
  DWORD tag;
  // Counts what follows the 8-byte header, not the whole structure.
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  WCHAR path[1];
};

// Makes `link` a junction to the folder `target` (absolute); false where the file system cannot
// (Wine has no junctions).
bool MakeJunction(const std::string& link, const std::string& target) {
  // A junction is an empty folder that is given reparse data, so the folder has to be made first.
  if (!os::CreateFolder(link)) return false;
  // Windows opens a folder only with the backup flag, and the reparse flag opens the folder itself
  // instead of what it may lead to.
  const HANDLE handle =
      ::CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The target is stored as a native path, which needs this prefix and does not take "/" as a
  // separator, hence the loop below.
  std::wstring substitute = L"\\??\\" + Wide(target);
  for (wchar_t& c : substitute) c = c == L'/' ? L'\\' : c;
  const size_t bytes = substitute.size() * sizeof(wchar_t);
  // The buffer starts zeroed and has room for two terminators. That leaves the substitute name at
  // offset 0, ends both names, and makes the print name empty, as its length is never set.
  std::vector<char> buffer(sizeof(ReparseMountPoint) + bytes + 2 * sizeof(wchar_t), 0);
  auto* point = reinterpret_cast<ReparseMountPoint*>(buffer.data());
  point->tag = IO_REPARSE_TAG_MOUNT_POINT;
  point->substituteLength = static_cast<WORD>(bytes);
  point->printOffset = static_cast<WORD>(bytes + sizeof(wchar_t));
  std::memcpy(point->path, substitute.data(), bytes);
  // For the target C:\\t the substitute name has 8 characters, 16 bytes. The print name then
  // begins at 18, this length is 8 + 16 + 4 = 28, and the call below passes 36 bytes with the
  // header.
  point->dataLength = static_cast<WORD>(4 * sizeof(WORD) + bytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  const bool made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, point, point->dataLength + 8,
                                      nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  return made;
}

}  // namespace

TEST(WindowsFiles, AFileIsInUseWhileAnotherHandleDoesNotShareWhatReplacingItNeeds) {
  const struct Case {
    const char* name;
    bool held;
    DWORD access;
    // Windows checks sharing in both directions: an open fails if it asks for access the holder
    // does not share, or does not itself share the access the holder has. Replacing a file needs
    // the right to delete it too, so a holder that shares reading and writing alone still blocks
    // it.
    DWORD share;
    bool writable;
  } cases[] = {
      {"not held", false, 0, 0, true},
      {"held sharing everything", true, GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"held without sharing", true, GENERIC_READ, 0, false},
      {"held sharing reading only", true, GENERIC_READ, FILE_SHARE_READ, false},
      {"held sharing all but deleting", true, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::string path = folder / "game \xC3\xBC.exe";
    WriteBytes(path, "program");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held) {
      held =
          ::CreateFileW(Wide(path).c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    // An empty relative path opens the root folder itself, and the file is then named relative to
    // that descriptor.
    const int fd = os::OpenFolderBeneath(folder.Path(), "");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::WritableIn(fd, "game \xC3\xBC.exe"), c.writable);
    if (!c.writable) {
      // The launcher's "FILE IN USE!" box shows the system's own code as its caption.
      EXPECT_EQ(errno, EACCES);
      // The system's code has to be read before the handles are closed, since later calls may
      // change it. The text is the bare number, "32".
      EXPECT_EQ(platform::LastErrorText(), std::to_string(ERROR_SHARING_VIOLATION));
    }
    os::CloseFile(fd);
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  }
}

TEST(WindowsFiles, TheRunningProgramIsInUse) {
  const std::string self = os::ExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.find('\\'), std::string::npos) << self;  // the program's own "/" form
  const size_t slash = self.rfind('/');
  const int fd = os::OpenFolderBeneath(self.substr(0, slash), "");
  ASSERT_GE(fd, 0);
  // Windows keeps the file of a running program from being opened for writing, so the test's own
  // executable serves as a file in use without a handle being held.
  EXPECT_FALSE(os::WritableIn(fd, self.substr(slash + 1)));
  EXPECT_EQ(errno, EACCES);
  os::CloseFile(fd);
}

TEST(WindowsFiles, LongAndNonAsciiPathsWorkThroughEveryCall) {
  const TempFolder folder;
  std::string relative;
  for (int i = 0; i < 12; ++i)
    relative += (i ? "/" : "") + std::string("Cr\xC3\xBDpt of \xE6\x97\xA5 ") + std::to_string(i) +
                " folder";
  // Each name takes 22 bytes, or 23 from number 10 on. Twelve of them with 11 separators make 277,
  // which is over the 260 of MAX_PATH before the root is added.
  ASSERT_GT(folder.Path().size() + relative.size(), static_cast<size_t>(MAX_PATH));
  const std::string deep = folder / relative;
  ASSERT_TRUE(os::ForceFolders(deep));
  EXPECT_TRUE(os::FolderExists(deep));
  WriteBytes(deep + "/part", "new bytes");
  WriteBytes(deep + "/r\xC3\xA9gion.txt", "old");

  const int fd = os::OpenFolderBeneath(folder.Path(), relative);
  ASSERT_GE(fd, 0);
  os::EntryStatus status;
  ASSERT_TRUE(os::StatusIn(fd, "r\xC3\xA9gion.txt", status));
  EXPECT_EQ(status.kind, os::EntryKind::File);
  ASSERT_TRUE(os::SetPermissionBits(deep + "/r\xC3\xA9gion.txt", 0444));
  // A read-only file where the listed one goes is replaced all the same.
  EXPECT_TRUE(os::MoveInto(deep + "/part", fd, "r\xC3\xA9gion.txt"));
  const int file = os::OpenRegularFileIn(fd, "r\xC3\xA9gion.txt");
  ASSERT_GE(file, 0);
  char bytes[16] = {};
  // The text is 9 bytes long and the zeroed buffer holds 16, so it is still terminated for the
  // string comparison.
  EXPECT_EQ(os::ReadSome(file, bytes, sizeof bytes), 9);
  EXPECT_STREQ(bytes, "new bytes");
  os::CloseFile(file);
  EXPECT_FALSE(os::FileExists(deep + "/part"));
  EXPECT_TRUE(os::RemoveFile(deep + "/r\xC3\xA9gion.txt"));
  EXPECT_FALSE(os::StatusIn(fd, "r\xC3\xA9gion.txt", status));
  EXPECT_EQ(errno, ENOENT);
  os::CloseFile(fd);
}

TEST(WindowsFolders, AJunctionLeadingOutOfTheRootIsRefusedAndNamed) {
  const TempFolder root, outside;
  ASSERT_TRUE(os::ForceFolders(outside / "inner"));
  ASSERT_TRUE(os::CreateFolder(root / "Data"));
  ASSERT_TRUE(os::CreateFolder(root / "Data/real"));
  if (!MakeJunction(root / "Data/out", outside.Path()))
    GTEST_SKIP() << "this file system makes no junctions (error " << ::GetLastError() << ")";
  // The first junction has shown that the file system can make them, so a failure here is an error
  // and no reason to skip.
  ASSERT_TRUE(MakeJunction(root / "Data/in", root / "Data/real"));

  std::string link;
  // The folder "inner" does exist behind the junction, so the refusal comes from leaving the root
  // and not from a missing folder. The name given back stops at the junction and leaves out the
  // rest of the path.
  EXPECT_EQ(os::OpenFolderBeneath(root.Path(), "Data/out/inner", &link), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(link, "Data/out");

  const int inside = os::OpenFolderBeneath(root.Path(), "Data/in", &link);
  EXPECT_GE(inside, 0) << "a junction that stays beneath the root is followed";
  if (inside >= 0) os::CloseFile(inside);

  const int data = os::OpenFolderBeneath(root.Path(), "Data");
  ASSERT_GE(data, 0);
  os::EntryStatus status;
  ASSERT_TRUE(os::StatusIn(data, "out", status));
  // StatusIn describes the junction itself, so it is neither a file nor a folder, even though it
  // leads to a folder.
  EXPECT_EQ(status.kind, os::EntryKind::Other);
  os::CloseFile(data);
}

TEST(WindowsProcesses, TheDetachedBatchRunsFromAFolderWithBlanksAndNonAsciiLetters) {
  const TempFolder folder;
  const std::string place = folder / "Dusk Hollow \xC3\x9Crsa";
  ASSERT_TRUE(os::CreateFolder(place));
  // The batch writes ran.txt by a relative name, which lands here only if it was started in this
  // folder. It deletes itself last, so once it is gone the other file has been written.
  WriteBytes(place + "/update.bat", "@echo off\r\necho ran> ran.txt\r\ndel update.bat\r\n");
  ASSERT_TRUE(os::StartDetachedShellScript(place + "/update.bat", place));
  // A detached script gives back nothing to wait on, so its own disappearance is polled every 50
  // ms. The limit of 30 seconds keeps a script that never ran from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (os::FileExists(place + "/update.bat") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(os::FileExists(place + "/ran.txt"));
  EXPECT_FALSE(os::FileExists(place + "/update.bat"));
}

// A window program started from the desktop has no console and nowhere to print: with
// OwnWhereNone it opens a console of its own and prints there; started from a shell that
// redirected its output, it keeps printing where the shell sent it.
TEST(WindowsConsole, AProgramWithNowhereToPrintOpensItsOwnConsoleOnlyWhenAsked) {
  const TempFolder folder;
  const std::string probe = DUSK_CONSOLE_PROBE;
  const std::string result = folder / "result.txt";
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{probe, "--detached", "own", result}, "console=1 shown=1"},
      {{probe, "--detached", "parents", result}, "console=0 shown=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[2]);
    // Both cases write to the same file, so a result left by the first could otherwise pass for
    // that of the second.
    os::RemoveFile(result);
    const testsupport::ToolResult run = testsupport::RunTool(c.arguments, folder.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(testsupport::Slurp(result), c.expected);
  }

  // Without --detached the probe's output goes to RunTool, so although it asks for its own
  // console, the line must arrive there and no console be shown.
  const testsupport::ToolResult redirected =
      testsupport::RunTool({probe, "own", result}, folder.Path());
  ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
  EXPECT_NE(redirected.out.find("probe line on the console"), std::string::npos);
  EXPECT_NE(testsupport::Slurp(result).find("shown=0"), std::string::npos);
}

TEST(WindowsCollation, OrdersNamesIgnoringCaseAndItsKeysAgree) {
  const struct Ordered {
    const char* a;
    const char* b;
    int order;
  } pairs[] = {
      {"a.dat", "B.dat", -1},        {"DATA\\x", "data\\X", 0},
      {"\xC3\x84pfel", "Birne", -1}, {"\xC3\x84PFEL", "\xC3\xA4pfel", 0},
      {"e", "\xC3\xA9", -1},         {"file10", "file2", -1},
  };
  // Only the sign of a comparison has a meaning, so results are reduced to -1, 0 or 1 before they
  // are compared with the table.
  const auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const Ordered& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(sign(platform::CompareUserLocaleIgnoreCase(p.a, p.b)), p.order);
    EXPECT_EQ(sign(platform::CompareUserLocaleIgnoreCase(p.b, p.a)), -p.order);
    // Keys are compared as plain bytes, without the locale, and must still give the order of the
    // direct comparison; otherwise a list sorted by key would disagree with a search that compares
    // names.
    EXPECT_EQ(sign(platform::UserLocaleSortKey(p.a).compare(platform::UserLocaleSortKey(p.b))),
              p.order);
  }
  EXPECT_EQ(platform::UserLocaleSortKey(""), "");
  EXPECT_LT(std::string().compare(platform::UserLocaleSortKey("a")), 0);
}
