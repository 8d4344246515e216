// Only verified bytes reach the game folder, and nothing outside it is touched: a copy swapped on
// the server under a signed list, a link where a game file is listed, a folder link that leads out
// of the game folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "InstalledGame.h"
#include "Printers.h"
#include "Processes.h"
#include "SigningKeys.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using namespace faulttest;
using platform::MessageIcon;
using platform::MessageRecord;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string kServeScript = DUSK_SOURCE_DIR "/server/serve.sh";

// Everything in `folder`, by relative path, with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadFile(e.path());
  }
  return files;
}

// A published game with a signed list, served by serve.sh, installed by the built launcher
// branded with the list's key.
class SignedGame {
 public:
  SignedGame() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WriteFile(Game("bin/game.sh"), "#!/bin/sh\necho version 1\n");
    WriteFile(Game("Data/world.pak"), RandomBytes(100'000, 1));  // a GET of its own from version 2
    for (int i = 0; i < 4; ++i) {
      WriteFile(Game("Locale/s" + std::to_string(i) + ".txt"), RandomBytes(40'000, 10 + i));
    }
    const signingtest::KeyPair keys = signingtest::NewKeyPair();
    WriteFile(dir_ / "list.key", keys.privatePem);
    WriteFile(dir_ / "list.pub", keys.publicPem);
    fs::create_directories(Site());
    std::string address;
    server_ = std::make_unique<testsupport::Child>(
        std::vector<std::string>{"/bin/sh", kServeScript, Site()}, dir_ / "server.log", &address);
    address_ = address;
    EXPECT_TRUE(testsupport::WaitUntilConnectable(std::stoi(address.substr(address.rfind(':') + 1)),
                                                  *server_));
  }

  std::string Game(const std::string& rel) const { return dir_ / ("game/" + rel); }
  std::string Installed(const std::string& rel = "") const { return dir_ / ("install/" + rel); }
  std::string Site() const { return dir_ / "site"; }

  void Publish() {
    const auto r = testsupport::RunTool(
        {PUBLISH_EXE, "-q", "--sign", dir_ / "list.key", dir_ / "game", Site()},
        dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void Install() {
    fs::create_directories(Installed());
    const auto r = testsupport::RunTool(
        {BRANDSMITH_EXE, LAUNCHER_EXE, "--out", Installed("duskhollow-launcher"), "--server",
         address_, "--no-shortcut", "--game", "bin\\game.sh", "--list-key", dir_ / "list.pub"},
        dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto run = Launch();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }

  // The installation as it is now, to go back to.
  void Snapshot() { fs::copy(Installed(), dir_ / "snapshot", fs::copy_options::recursive); }
  void Restore() {
    fs::remove_all(Installed());
    fs::copy(dir_ / "snapshot", Installed(), fs::copy_options::recursive);
  }

  // The launcher in the terminal, on every processor unless `oneProcessor`.
  testsupport::ToolResult Launch(bool oneProcessor = false) {
    std::vector<std::string> argv = {Installed("duskhollow-launcher"), "--console"};
    if (oneProcessor) argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", "0"});
    return testsupport::RunTool(argv, dir_.Path().string());
  }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::Child> server_;
  std::string address_;
};

}  // namespace

// The copy of content other than `content` (`content` with one byte changed) that has
// `copySize` bytes, as the listed size of a signed list demands of a copy the block decoder takes.
std::string SameSizeForgery(const std::string& content, size_t copySize) {
  std::string forged = content;
  for (int k = 1; k < 40; ++k) {
    forged[1000] = static_cast<char>(content[1000] ^ k);
    std::string copy = testsupport::Bzip2(forged);
    if (copy.size() == copySize) return copy;
  }
  ADD_FAILURE() << "no forgery of the copy's size";
  return std::string();
}

// With the old decoders the swapped bytes were written over the file before its digest was known,
// so whoever serves the copies could plant any content under a signed list.
TEST(VerifiedWrites, CopySwappedUnderASignedListLeavesTheOldFileByteForByte) {
  SignedGame game;
  game.Publish();
  game.Install();
  game.Snapshot();
  const std::string world2 = RandomBytes(9'600'000, 2);
  WriteFile(game.Game("bin/game.sh"), "#!/bin/sh\necho version 2\n");
  WriteFile(game.Game("Data/world.pak"), world2);
  game.Publish();
  const std::string script_copy = game.Site() + "/bin/game.sh.bz2";
  const std::string world_copy = game.Site() + "/Data/world.pak.bz2";
  const std::string genuine_script = ReadFile(script_copy), genuine_world = ReadFile(world_copy);
  const std::string forged_script = testsupport::Bzip2("#!/bin/sh\necho owned\n");
  const std::string forged_world = SameSizeForgery(world2, genuine_world.size());

  const struct {
    const char* name;
    bool oneProcessor;
    std::string swapped;  // game-relative path of the copy the attacker replaced
  } cases[] = {
      {"one processor: the sequential decoder", true, "bin/game.sh"},
      {"a batch decoded on every core", false, "bin/game.sh"},
      {"a large file of the listed size, decoded in blocks", false, "Data/world.pak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game.Restore();
    const bool script = c.swapped == "bin/game.sh";
    WriteFile(script_copy, script ? forged_script : genuine_script);
    WriteFile(world_copy, script ? genuine_world : forged_world);
    const std::string before = ReadFile(game.Installed(c.swapped));

    const auto r = game.Launch(c.oneProcessor);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Hashes mismatch!"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(game.Installed(c.swapped)), before);
    EXPECT_FALSE(fs::exists(game.Installed(engine::kPartsFolder)));
  }
}

// Opening the listed name with create-and-truncate followed the link and emptied its target.
TEST(VerifiedWrites, ListedFileThatIsALinkToAFileOutsideIsReplacedAndItsTargetUntouched) {
  for (int processors : {1, 0}) {
    SCOPED_TRACE(processors == 1 ? "one processor" : "every processor");
    platform::OverrideLogicalProcessorCount(processors);
    testsupport::TempDir outside;
    InstalledGame game;
    // A small file fetched in a batch and the large one fetched by a GET of its own.
    for (const std::string listed : {"a.txt", InstalledGame::kLarge}) {
      const std::string target = outside / (listed == "a.txt" ? "a" : "large");
      WriteFile(target, "belongs to someone else");
      fs::remove(game.Path(listed));
      fs::create_symlink(target, game.Path(listed));
    }
    {
      platform::MessageBoxRecorder boxes;
      EXPECT_TRUE(game.Run());
      EXPECT_EQ(boxes.Records(), std::vector<MessageRecord>{});
    }
    EXPECT_FALSE(fs::is_symlink(game.Path("a.txt")));
    EXPECT_FALSE(fs::is_symlink(game.Path(InstalledGame::kLarge)));
    game.ExpectInstalledAsPublished();
    EXPECT_EQ(Contents(outside.Path()),
              (std::map<std::string, std::string>{{"a", "belongs to someone else"},
                                                  {"large", "belongs to someone else"}}));
  }
  platform::OverrideLogicalProcessorCount(0);
}

// The path rule checked only the text of the path, so a folder link led the write outside.
TEST(VerifiedWrites, FolderLinkLeadingOutsideIsRefusedWithABoxNamingIt) {
  testsupport::TempDir outside;
  InstalledGame game;
  fs::rename(game.Path("Locale"), outside.Path() / "Locale");
  fs::create_directory_symlink(outside.Path() / "Locale", game.Path("Locale"));
  const auto before = Contents(outside.Path());
  {
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(game.Run());
    game.ExpectFailedWith(
        {{std::string("The folder \"Locale\" is a link that leads outside the game folder, so "
                      "\"Locale\\c.txt\" is not written there."),
          std::string("Link outside the game folder"), MessageIcon::Error},
         UnableToDownload('\n' + game.CatalogText(17))},
        boxes);
  }
  EXPECT_EQ(Contents(outside.Path()), before);
  fs::remove(game.Path("Locale"));
  game.ExpectNextRunRepairs();
}
