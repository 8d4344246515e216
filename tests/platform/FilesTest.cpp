// UTF-8 paths through the standard library's file-system calls and file streams, and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Files.h"

using testsupport::TempDir;

TEST(FileSystemPath, NonAsciiNamesReachTheFileSystemAndComeBackAsTheyWere) {
  std::vector<std::string> names = {
      "plain.txt",
      "Crypt of \xC3\x9Crsa",                  // Latin-1 range
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // CJK, outside every ANSI code page but one
      "\xF0\x9F\x98\x80 smile",  // outside the basic plane: a surrogate pair in UTF-16
  };
#ifndef _WIN32
  names.push_back("bad \xFF byte");  // not UTF-8 at all: Linux names are bytes, kept as they are
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name gets a fresh folder, so the listing below can be compared with exactly one entry.
    const TempDir dir;
    const std::string folder = platform::Utf8Path(dir.Path());
    const std::string path = folder + "/" + name;
    {
      // The inner scope closes the stream, which flushes the bytes before the file is listed and
      // read back.
      std::ofstream out(platform::FileSystemPath(path), std::ios::binary);
      out << "bytes";
      ASSERT_TRUE(out.good());
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(platform::FileSystemPath(folder)))
      found.push_back(platform::Utf8Path(entry.path().filename()));
    // Compared byte for byte: a name that was normalised, or converted through a code page on the
    // way, would fail here even if the file could still be opened.
    EXPECT_EQ(found, std::vector<std::string>{name});
    EXPECT_TRUE(platform::FileExists(path));
    std::ifstream in(platform::FileSystemPath(path), std::ios::binary);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "bytes");
  }
}

TEST(RemoveTree, RemovesNestedFoldersAndFilesWithNamesBeyondAscii) {
  const TempDir dir;
  const std::string root = dir / "tree";
  testsupport::WriteFile(root + "/a.txt", "a");
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows:
  // the 'e' of "es" would otherwise become part of it.
  testsupport::WriteFile(root +
                             "/Donn\xC3\xA9"
                             "es/sub/b.bin",
                         "b");
  // A chain of folders without files, so that removal is also tried where there is nothing to
  // delete before the folder itself.
  ASSERT_TRUE(platform::ForceFolders(root + "/empty/deeper"));

  EXPECT_TRUE(platform::RemoveTree(root));
  EXPECT_FALSE(std::filesystem::exists(platform::FileSystemPath(root)));
  EXPECT_TRUE(platform::RemoveTree(root)) << "a missing path counts as removed";
}

TEST(RemoveTree, ALinkInsideIsRemovedAndWhatItLeadsToIsKept) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and junctions cannot be made under Wine 8";
#else
  const TempDir dir;
  // The target lies beside the tree, not in it, so its loss could only come from following a link.
  testsupport::WriteFile(dir / "outside/keep.txt", "kept");
  const std::string root = dir / "tree";
  ASSERT_TRUE(platform::ForceFolders(root));
  // Both kinds are tried: a folder link could be walked into like a real folder, a file link could
  // be resolved to its target.
  std::filesystem::create_directory_symlink(dir.Path() / "outside",
                                            dir.Path() / "tree/folder-link");
  std::filesystem::create_symlink(dir.Path() / "outside/keep.txt", dir.Path() / "tree/file-link");

  EXPECT_TRUE(platform::RemoveTree(root));
  EXPECT_FALSE(std::filesystem::exists(platform::FileSystemPath(root)));
  // Removing the tree is not enough: a removal that descended through folder-link would also have
  // succeeded, but deleted this file.
  EXPECT_EQ(testsupport::ReadFile(dir / "outside/keep.txt"), "kept");
#endif
}
