// The per-system calls whose failures a user would see: replacing a file whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "platform/System.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

size_t EntriesIn(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(ReplaceFile, WritesEveryPartAndKeepsOrSetsThePermissionBits) {
  const mode_t mask = umask(022);
  const struct Case {
    const char* name;
    int existingMode;  // -1: no file there yet
    bool executable;
    mode_t expected;
  } cases[] = {
      {"new file", -1, false, 0644},
      {"new program", -1, true, 0755},
      {"existing file keeps its bits", 0600, false, 0600},
      {"existing program keeps its bits", 0750, true, 0750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = dir / "target";
    if (c.existingMode >= 0) {
      WriteFile(path, "an older and longer content");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    EXPECT_EQ(platform::os::ReplaceFileWhole(path, {"program", "", "+bundle"}, c.executable), "");
    EXPECT_EQ(ReadFile(path), "program+bundle");
    EXPECT_EQ(ModeOf(path), c.expected);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file left beside it
  }
  umask(mask);
}

TEST(ReplaceFile, AFailureSaysWhyAndLeavesTheFileAsItWas) {
  const TempDir dir;
  const std::string missingFolder = dir / "no such folder/target";
  EXPECT_EQ(
      platform::os::ReplaceFileWhole(missingFolder, {"bytes"}, false).rfind("cannot create ", 0),
      0u);

  // A folder where the file should be: the temporary file is written, the rename fails.
  const std::string folder = dir / "taken";
  std::filesystem::create_directory(folder);
  WriteFile(folder + "/inside", "kept");
  const std::string error = platform::os::ReplaceFileWhole(folder, {"bytes"}, false);
  EXPECT_EQ(error.rfind("cannot write " + folder + ": ", 0), 0u) << error;
  EXPECT_EQ(ReadFile(folder + "/inside"), "kept");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}
