// The built launcher (console front end) against a site written by the publisher and served by
// PHP's server through serve.sh: install, quick check, published changes, repairs, failures,
// and the launcher replacing itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <utility>

#include "Processes.h"
#include "SigningKeys.h"
#include "Site.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const std::string kServeScript = DUSK_SOURCE_DIR "/server/serve.sh";

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    // The launcher and the copy a self-replacement starts must use the terminal, not a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WriteFile(Game("game/duskhollow.sh"), "#!/bin/sh\necho started\n");
    WriteFile(Game("game/core.dat"), "critical bytes");
    WriteFile(Game("game/settings.ini"), "volume=3\n");
    WriteFile(Game("Data/Zone 1/ünïcode & more.txt"), std::string(5000, 'u'));
    WriteFile(Game("Data/world.pak"), RandomBytes(10 << 20, 1));  // fetched by a GET of its own
    for (int i = 0; i < 30; ++i)
      WriteFile(Game("Locale/s" + std::to_string(i) + ".txt"), "text " + std::to_string(i));
    StartServer(0);
  }

  std::string Game(const std::string& rel) const { return (dir_.Path() / "game" / rel).string(); }
  std::string Installed(const std::string& rel) const {
    return (dir_.Path() / "install" / rel).string();
  }
  std::string Site() const { return (dir_.Path() / "site").string(); }

  void StartServer(int port) {
    server_.reset();
    fs::create_directories(Site());
    std::string address;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/bin/sh", kServeScript, Site(), std::to_string(port)},
        (dir_.Path() / "server.log").string(), &address);
    if (address_.empty()) address_ = address;
    port_ = std::stoi(address.substr(address.rfind(':') + 1));
    ASSERT_TRUE(WaitUntilConnectable(port_, *server_));
  }

  void Publish(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {PUBLISH_EXE,     "-q",     "--critical",
                                     "game/core.dat", "--once", "game/settings.ini"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((dir_.Path() / "game").string());
    args.push_back(Site());
    const auto r = RunTool(args, dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // A launcher branded for this site, written to `out`.
  void Brand(const std::string& out, const std::string& gamePath,
             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {BRANDSMITH_EXE, LAUNCHER_EXE, "--out",        out,
                                     "--server",     address_,     "--shortcut",   "Duskhollow",
                                     "--game",       gamePath,     "--no-shortcut"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunTool(args, dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void Install(const std::vector<std::string>& extra = {}) {
    fs::create_directories(dir_.Path() / "install");
    Brand(Installed("duskhollow-launcher"), "game\\duskhollow.sh", extra);
  }

  ToolResult Launch(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {Installed("duskhollow-launcher"), "--console"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, dir_.Path().string());
  }

  // Connections the server has accepted so far (one per request of a quick check).
  size_t Requests() const {
    const std::string log = Slurp((dir_.Path() / "server.log").string());
    const std::regex request(" Accepted\n");
    return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), request),
                                             std::sregex_iterator()));
  }

  // The most connections the server has held open at once so far.
  size_t MostConnectionsAtOnce() const {
    const std::string log = Slurp((dir_.Path() / "server.log").string());
    const std::regex event(" (127\\.0\\.0\\.1:[0-9]+) (Accepted|Closing)\n");
    std::set<std::string> open;
    size_t most = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), event);
         it != std::sregex_iterator(); ++it) {
      if ((*it)[2] == "Accepted") {
        open.insert((*it)[1]);
      } else {
        open.erase((*it)[1]);
      }
      most = std::max(most, open.size());
    }
    return most;
  }

  // A fresh Ed25519 list key pair in PEM files of the test's folder: the private and the public.
  std::pair<std::string, std::string> WriteListKeys() const {
    const signingtest::KeyPair pair = signingtest::NewKeyPair();
    const std::string key = (dir_.Path() / "list.pem").string();
    const std::string pub = (dir_.Path() / "list.pub.pem").string();
    WriteFile(key, pair.privatePem);
    WriteFile(pub, pair.publicPem);
    return {key, pub};
  }

  void ExpectInstalledAsPublished() {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path() / "game")) {
      if (!entry.is_regular_file()) continue;
      const std::string rel = fs::relative(entry.path(), dir_.Path() / "game").string();
      EXPECT_EQ(Md5Hex(Slurp(Installed(rel))), Md5Hex(Slurp(entry.path().string()))) << rel;
    }
  }

  // The newest timestamp in the published list, as its 8 little-endian bytes.
  std::string NewestTimestampBytes() const {
    const std::string list = Slurp(Site() + "/files.xml");
    const std::regex stamp("timestamp=\"([0-9a-f]+)\"");
    double newest = 0;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), stamp);
         it != std::sregex_iterator(); ++it) {
      const uint64_t bits = std::stoull((*it)[1].str(), nullptr, 16);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      newest = std::max(newest, value);
    }
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &newest, 8);
    return bytes;
  }

  TempDir dir_;
  std::unique_ptr<Child> server_;
  std::string address_;
  int port_ = 0;
};

}  // namespace

TEST_F(EndToEnd, FreshInstallThenQuickCheckThenOnlyThePublishedChange) {
  Publish();
  Install();
  auto r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Download complete, You may start the game"), std::string::npos);
  ExpectInstalledAsPublished();
  EXPECT_EQ(Slurp(Installed("game/data.dat")), NewestTimestampBytes());

  // Nothing changed: the list is the only request, and no file is read but the critical one.
  const size_t before = Requests();
  r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("All files are up to date, You may start the game"), std::string::npos);
  EXPECT_EQ(Requests(), before + 1);

  // The operator publishes one change: only that file is written again.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& e : fs::recursive_directory_iterator(dir_.Path() / "install")) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), old_time);
  }
  WriteFile(Game("Locale/s7.txt"), "changed text");
  Publish();
  r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Slurp(Installed("Locale/s7.txt")), "changed text");
  for (const auto& e : fs::recursive_directory_iterator(dir_.Path() / "install")) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const bool rewritten = name == "s7.txt" || name == "data.dat";
    EXPECT_EQ(fs::last_write_time(e.path()) != old_time, rewritten) << e.path();
  }
  EXPECT_EQ(Slurp(Installed("game/data.dat")), NewestTimestampBytes());
}

TEST_F(EndToEnd, LauncherBrandedForOneConnectionInstallsOneRequestAtATime) {
  // A fresh install fetches the large file by a GET of its own and the rest in a batch: two
  // requests that a launcher with more connections keeps in flight together.
  Publish();
  Install({"--connections", "1"});
  const auto print =
      RunTool({BRANDSMITH_EXE, "--print", Installed("duskhollow-launcher")}, dir_.Path().string());
  ASSERT_EQ(print.exitCode, 0) << print.err;
  EXPECT_NE(print.out.find("\nConnections: 1\n"), std::string::npos) << print.out;

  const auto r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectInstalledAsPublished();
  EXPECT_EQ(MostConnectionsAtOnce(), 1u) << Slurp((dir_.Path() / "server.log").string());
}

TEST_F(EndToEnd, DamagedFilesAreRepaired) {
  Publish();
  Install();
  ASSERT_EQ(Launch().exitCode, 0);

  // A critical file is verified in every check.
  WriteFile(Installed("game/core.dat"), "damaged");
  ASSERT_EQ(Launch().exitCode, 0);
  EXPECT_EQ(Slurp(Installed("game/core.dat")), "critical bytes");

  // Another file is only verified by a full check; a once file never is.
  WriteFile(Installed("Locale/s3.txt"), "damaged");
  WriteFile(Installed("game/settings.ini"), "volume=11\n");
  ASSERT_EQ(Launch().exitCode, 0);
  EXPECT_EQ(Slurp(Installed("Locale/s3.txt")), "damaged");
  auto r = Launch({"--full-check"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Slurp(Installed("Locale/s3.txt")), "text 3");
  EXPECT_EQ(Slurp(Installed("game/settings.ini")), "volume=11\n");
}

TEST_F(EndToEnd, MissingServerCopyFailsWithItsNameAndTheNextRunRepairs) {
  Publish();
  Install();
  ASSERT_EQ(Launch().exitCode, 0);
  WriteFile(Game("Locale/s5.txt"), "new five");
  Publish();
  fs::remove(Site() + "/Locale/s5.txt.bz2");
  auto r = Launch();
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.out.find("Unable to download..."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Locale\\s5.txt\nPath is case-sensitive - try to correct it."),
            std::string::npos)
      << r.out;

  Publish();  // the operator notices and publishes again: the copy comes back
  r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Slurp(Installed("Locale/s5.txt")), "new five");
}

TEST_F(EndToEnd, RunStoppedByAnErrorAfterItsDownloadsFailsAndDoesNotStartTheGame) {
  WriteFile(Game("game/duskhollow.sh"), "#!/bin/sh\ntouch started\n");
  Publish();
  Install();
  // The stamp cannot be written where a folder has its name: the run stops after every download.
  fs::create_directories(Installed("game/data.dat"));
  auto r = Launch({"--start"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("Download complete, You may start the game"), std::string::npos) << r.out;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(Installed("started")));

  // Once the stamp can be written, the same command updates and starts the game.
  fs::remove(Installed("game/data.dat"));
  r = Launch({"--start"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (int i = 0; i < 100 && !fs::exists(Installed("started")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(Installed("started")));
}

TEST_F(EndToEnd, FailedTransfersNameTheirAddressAndCauseBesideTheMessages) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  struct Case {
    const char* name;
    std::function<void()> prepare;  // after publishing and installing
    std::string line;               // the start of the line the console prints
    const char* box;                // what the message box says all the same
  } cases[] = {
      {"list missing (404)", [&] { fs::remove(Site() + "/files.xml"); },
       "Transfer failed: " + address_ + "files.xml: HTTP 404", "Error in XML file!"},
      {"nothing listens at the address",
       [&] {
         Brand(Installed("duskhollow-launcher"), "game\\duskhollow.sh", {"--server", closed});
       },
       "Transfer failed: " + closed + "files.xml: Failed to connect to 127.0.0.1 port",
       "Unable to download..."},
      {"copy of a large file missing (404)", [&] { fs::remove(Site() + "/Data/world.pak.bz2"); },
       "Transfer failed: " + address_ + "Data/world.pak.bz2: HTTP 404", "Unable to download..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.Path() / "install");
    Publish();
    Install();
    c.prepare();
    const auto r = Launch();
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.box), std::string::npos) << r.out;
  }
}

TEST_F(EndToEnd, ServerDownMidRunFailsAndTheNextRunCompletes) {
  WriteFile(Game("Data/huge.pak"), RandomBytes(40 << 20, 2));
  Publish();
  Install();
  Child launcher({Installed("duskhollow-launcher"), "--console"},
                 (dir_.Path() / "run.log").string());
  // The server goes once the large file's first bytes have arrived (and are held), while the
  // requests in flight beside it are still running or yet to come.
  const auto large_file_arriving = [&] {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(Installed(".dusk-held"), error)) {
      if (e.path().extension() == ".bz2" && e.file_size(error) > 0) return true;
    }
    return false;
  };
  for (int i = 0; i < 1000 && !large_file_arriving(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server_->Stop();
  EXPECT_EQ(launcher.Wait(60'000), 3) << Slurp((dir_.Path() / "run.log").string());
  EXPECT_NE(Slurp((dir_.Path() / "run.log").string()).find("Unable to download..."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Installed("game/data.dat")));

  StartServer(port_);
  const auto r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalledAsPublished();
}

TEST_F(EndToEnd, LauncherReplacesItselfWithTheNewerBuildWhichThenRuns) {
  // The newer build is told by its settings to keep its stamp in "next": only it writes there.
  const std::string newer = (dir_.Path() / "newer" / "duskhollow-launcher").string();
  fs::create_directories(dir_.Path() / "newer");
  Brand(newer, "next\\duskhollow.sh");
  Publish({"--self", newer});
  Install();
  const std::string old_bytes = Slurp(Installed("duskhollow-launcher"));

  const auto r = Launch();
  EXPECT_EQ(r.exitCode, 4) << r.out;
  for (int i = 0; i < 300 && !fs::exists(Installed("next/data.dat")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(Installed("next/data.dat")));
  EXPECT_EQ(Slurp(Installed("duskhollow-launcher")), Slurp(newer));
  EXPECT_NE(Slurp(Installed("duskhollow-launcher")), old_bytes);
  EXPECT_FALSE(fs::exists(Installed("duskhollow-launcher.new")));
  EXPECT_FALSE(fs::exists(Installed("update.sh")));
  EXPECT_FALSE(fs::exists(Installed("duskhollow-launcher.old")));  // the new one removed it
  EXPECT_FALSE(fs::exists(Installed("game/data.dat")));  // the old build never got that far
  EXPECT_TRUE(fs::status(Installed("duskhollow-launcher")).permissions() != fs::perms::none);
}

TEST_F(EndToEnd, StalePartialNewCopyNeverReplacesTheVerifiedOne) {
  const std::string newer = (dir_.Path() / "newer" / "duskhollow-launcher").string();
  fs::create_directories(dir_.Path() / "newer");
  Brand(newer, "next\\duskhollow.sh");
  Publish({"--self", newer});
  // The player renamed the launcher, so the copy is written under the listed name directly; a
  // ".new" of that name is left over from an earlier, interrupted replacement.
  Install();
  fs::rename(Installed("duskhollow-launcher"), Installed("my-launcher"));
  WriteFile(Installed("duskhollow-launcher.new"), "partial");

  const auto r = RunTool({Installed("my-launcher"), "--console"}, dir_.Path().string());
  EXPECT_EQ(r.exitCode, 4) << r.out;
  for (int i = 0; i < 300 && !fs::exists(Installed("next/data.dat")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(Installed("next/data.dat")));
  EXPECT_EQ(Slurp(Installed("duskhollow-launcher")), Slurp(newer));
  EXPECT_EQ(Slurp(Installed("duskhollow-launcher.new")), "partial");
  EXPECT_FALSE(fs::exists(Installed("my-launcher")));
}

TEST_F(EndToEnd, LauncherInAFolderNamedWithABackslashRecognisesItself) {
  const fs::path folder = dir_.Path() / "Games\\Dusk";
  fs::create_directories(folder);
  const std::string launcher = (folder / "duskhollow-launcher").string();
  Brand(launcher, "game\\duskhollow.sh");
  Publish({"--self", launcher});
  const auto r = RunTool({launcher, "--console"}, dir_.Path().string());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(folder / "update.sh"));
  EXPECT_FALSE(fs::exists(folder / "duskhollow-launcher.new"));
  EXPECT_EQ(Slurp((folder / "game/core.dat").string()), "critical bytes");
}

TEST_F(EndToEnd, SignedSiteIsTrustedAndATamperedListIsRefused) {
  const auto [key, pub] = WriteListKeys();
  Publish({"--sign", key});
  Install({"--list-key", pub});
  auto r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalledAsPublished();

  // Someone changes the list on the server without the key: the launcher acts on nothing.
  WriteFile(Installed("Locale/s1.txt"), "damaged");
  std::string list = Slurp(Site() + "/files.xml");
  list.replace(list.find("Locale\\s1.txt"), 13, "Locale\\s1.txX");
  WriteFile(Site() + "/files.xml", list);
  r = Launch({"--full-check"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.out.find("Untrusted file list"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(Installed("Locale/s1.txt")), "damaged");
  EXPECT_FALSE(fs::exists(Installed("Locale/s1.txX")));
}

// A mirror that serves an older, correctly signed site: the launcher neither installs it again
// (rollback) nor takes it as current, and the genuine site is taken again afterwards.
TEST_F(EndToEnd, OlderSignedSiteServedAgainIsRefusedAndTheCurrentOneStillTaken) {
  const auto [key, pub] = WriteListKeys();
  const fs::path oldSite = dir_.Path() / "site-version-1";
  Publish({"--sign", key});
  fs::copy(Site(), oldSite, fs::copy_options::recursive);
  Install({"--list-key", pub});
  ASSERT_EQ(Launch().exitCode, 0);

  WriteFile(Game("game/core.dat"), "critical bytes, version 2");
  WriteFile(Game("Locale/s3.txt"), "text 3, version 2");
  Publish();
  auto r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalledAsPublished();
  const std::string stamp = Slurp(Installed("game/data.dat"));

  const fs::path newSite = dir_.Path() / "site-version-2";
  fs::rename(Site(), newSite);
  fs::copy(oldSite, Site(), fs::copy_options::recursive);
  for (const std::vector<std::string>& how : {std::vector<std::string>{}, {"--full-check"}}) {
    r = Launch(how);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("Untrusted file list"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("older than one this launcher has already accepted"), std::string::npos)
        << r.out;
    EXPECT_EQ(Slurp(Installed("game/core.dat")), "critical bytes, version 2");
    EXPECT_EQ(Slurp(Installed("Locale/s3.txt")), "text 3, version 2");
    EXPECT_EQ(Slurp(Installed("game/data.dat")), stamp);
  }

  fs::remove_all(Site());
  fs::rename(newSite, Site());
  r = Launch();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("All files are up to date"), std::string::npos) << r.out;
  ExpectInstalledAsPublished();
}
