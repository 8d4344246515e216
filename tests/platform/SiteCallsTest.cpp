// The calls the publisher writes its site with: the lock that keeps a second publisher off, what
// a path is (links looked at or followed), new files that never replace one, links and renames.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "platform/System.h"

namespace os = platform::os;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Checks the file calls in platform::os against real files, with a fresh temporary folder for each
// test. The calls report failure by their return value and the reason in errno, so the tests clear
// errno before a call whose reason they check. Descriptors from LockFolder and CreateNewFile
// belong to the caller until CloseFile, and closing the one from LockFolder is also what ends the
// lock. The second lock is tried from the same process, so the lock has to belong to the
// descriptor and not to the process.
TEST(FolderLock, KeepsASecondHolderOffUntilTheFirstLetsGo) {
  TempDir dir;
  const std::string site = dir / "site";
  ASSERT_TRUE(os::CreateFolder(site));

  const int first = os::LockFolder(site);
  ASSERT_GE(first, 0) << errno;
  errno = 0;
  EXPECT_EQ(os::LockFolder(site), -1);
  EXPECT_EQ(errno, EWOULDBLOCK) << "a held lock must read as busy, not as a folder that failed";
  // The folder stays usable by its holder meanwhile.
  WriteFile(dir / "site/files.xml", "list");
  ASSERT_TRUE(os::CloseFile(first));

  const int second = os::LockFolder(site);
  EXPECT_GE(second, 0) << "released with the descriptor";
  if (second >= 0) os::CloseFile(second);

  errno = 0;
  EXPECT_EQ(os::LockFolder(dir / "missing"), -1);
  EXPECT_NE(errno, EWOULDBLOCK) << "a missing folder is no publisher at work";
}

TEST(StatusOfPath, TellsKindSizeAndIdentityLookingAtOrThroughLinks) {
  TempDir dir;
  WriteFile(dir / "file.bin", "12345");
  ASSERT_TRUE(os::CreateFolder(dir / "folder"));
  std::error_code ec;
  // The form with an error code does not throw, so a system without links only skips the rows that
  // need them.
  std::filesystem::create_directory_symlink(dir.Path() / "folder", dir.Path() / "to-folder", ec);
  const bool links = !ec;  // Wine cannot make them
  if (links) std::filesystem::create_symlink(dir.Path() / "gone", dir.Path() / "dangling");

  const struct Case {
    const char* name;
    bool needsLinks;
    bool followLink;
    bool found;
    os::EntryKind kind;
    bool link;
  } cases[] = {
      {"file.bin", false, false, true, os::EntryKind::File, false},
      {"folder", false, true, true, os::EntryKind::Folder, false},
      {"to-folder", true, false, true, os::EntryKind::Other, true},
      {"to-folder", true, true, true, os::EntryKind::Folder, true},
      {"dangling", true, false, true, os::EntryKind::Other, true},
      {"dangling", true, true, false, os::EntryKind::Other, true},
      {"missing", false, false, false, os::EntryKind::Other, false},
  };
  for (const Case& c : cases) {
    if (c.needsLinks && !links) continue;
    SCOPED_TRACE(std::string(c.name) + (c.followLink ? " followed" : " looked at"));
    os::PathStatus status;
    ASSERT_EQ(os::StatusOfPath(dir / c.name, c.followLink, status), c.found);
    // For a path that is not found, the kind and link columns of the row are not compared.
    if (!c.found) continue;
    EXPECT_EQ(status.kind, c.kind);
    // This flag describes the name itself, so it stays set for "to-folder" even when the link is
    // followed and the kind is that of the folder behind it.
    EXPECT_EQ(status.link, c.link);
  }

  os::PathStatus file;
  ASSERT_TRUE(os::StatusOfPath(dir / "file.bin", false, file));
  EXPECT_EQ(file.size, 5u);
  if (links) {
    // A link that leads back to a folder is known by the folder's identity.
    os::PathStatus folder, through;
    ASSERT_TRUE(os::StatusOfPath(dir / "folder", true, folder));
    ASSERT_TRUE(os::StatusOfPath(dir / "to-folder", true, through));
    // An id is unique only within its volume, so both are compared. The file and the folder below
    // share a volume, so there the ids alone must differ.
    EXPECT_EQ(std::make_pair(through.volume, through.id), std::make_pair(folder.volume, folder.id));
    EXPECT_NE(folder.id, file.id);
  }
}

TEST(CreateNewFile, NeverTakesTheNameOfAFileThatIsThere) {
  TempDir dir;
  WriteFile(dir / "taken", "kept");
  errno = 0;
  // Refusing has to be part of creating: a separate check beforehand would leave a moment in which
  // another process could take the name.
  EXPECT_EQ(os::CreateNewFile(dir / "taken", 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir / "taken"), "kept");

  const int fd = os::CreateNewFile(dir / "new", 0644);
  ASSERT_GE(fd, 0) << errno;
  EXPECT_TRUE(os::WriteAll(fd, "abc", 3));
  EXPECT_TRUE(os::FlushFile(fd));
  EXPECT_TRUE(os::CloseFile(fd));
  EXPECT_EQ(ReadFile(dir / "new"), "abc");
}

TEST(HardLinkAndRename, SaveAFileUnderASecondNameAndPutItBackOverItsReplacement) {
  // The order the publisher replaces a signed list in, and takes back when that fails.
  TempDir dir;
  WriteFile(dir / "files.sig", "old");
  ASSERT_TRUE(os::AddHardLink(dir / "files.sig", dir / "saved"));
  WriteFile(dir / "next", "new");
  // A rename changes what the name refers to, not the old file's content, which is why "saved"
  // still reads "old".
  ASSERT_TRUE(os::RenameReplacing(dir / "next", dir / "files.sig"));
  EXPECT_EQ(ReadFile(dir / "files.sig"), "new");
  EXPECT_EQ(ReadFile(dir / "saved"), "old") << "the second name outlives the first";
  // By now the two names refer to different files. Had they still been links to one file, a POSIX
  // rename would do nothing and leave "saved" in place.
  ASSERT_TRUE(os::RenameReplacing(dir / "saved", dir / "files.sig"));
  EXPECT_EQ(ReadFile(dir / "files.sig"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "saved"));

  errno = 0;
  EXPECT_FALSE(os::AddHardLink(dir / "missing", dir / "other"));
  EXPECT_EQ(errno, ENOENT);
  // The folder still holds files.sig, and RemoveFolder does not empty a folder first.
  EXPECT_FALSE(os::RemoveFolder(dir.Path().string())) << "a folder with files stays";
}
