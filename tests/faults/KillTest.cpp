// The built launcher against a site published with the publisher and served by serve.sh (or by a
// test server that trickles): killed at points spread over a download, killed while several files
// arrive at once, and run under a file size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "Processes.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const std::string kServeScript = DUSK_SOURCE_DIR "/server/serve.sh";

// A process that can be killed without warning.
class Launched {
 public:
  explicit Launched(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Launched() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class LauncherFault : public ::testing::Test {
 protected:
  LauncherFault() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WriteFile(Game("game/duskhollow.sh"), "#!/bin/sh\necho started\n");
    WriteFile(Game("game/core.dat"), "critical bytes");
    WriteFile(Game("Data/world.pak"), RandomBytes(16 << 20, 1));  // fetched by a GET of its own
    for (int i = 0; i < 30; ++i) {
      WriteFile(Game("Locale/s" + std::to_string(i) + ".txt"), RandomBytes(50'000, 100 + i));
    }
    fs::create_directories(Site());
    std::string address;
    server_ = std::make_unique<Child>(std::vector<std::string>{"/bin/sh", kServeScript, Site()},
                                      dir_ / "server.log", &address);
    address_ = address;
    EXPECT_TRUE(WaitUntilConnectable(std::stoi(address.substr(address.rfind(':') + 1)), *server_));
  }

  std::string Game(const std::string& rel) const { return dir_ / ("game/" + rel); }
  std::string Installed(const std::string& rel = "") const { return dir_ / ("install/" + rel); }
  std::string Site() const { return dir_ / "site"; }

  void Publish() {
    const auto r =
        RunTool({PUBLISH_EXE, "-q", "--critical", "game/core.dat", dir_ / "game", Site()},
                dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  void Install() {
    fs::create_directories(Installed());
    const auto r = RunTool({BRANDSMITH_EXE, LAUNCHER_EXE, "--out", Installed("duskhollow-launcher"),
                            "--server", address_, "--no-shortcut", "--game", "game\\duskhollow.sh"},
                           dir_.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto run = Launch();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  }

  std::vector<std::string> LauncherCommand() const {
    return {Installed("duskhollow-launcher"), "--console"};
  }
  ToolResult Launch() { return RunTool(LauncherCommand(), dir_.Path().string()); }

  // Version 2: a new large file and half of the small ones changed.
  void PublishVersion2() {
    WriteFile(Game("Data/world.pak"), RandomBytes(16 << 20, 2));
    for (int i = 0; i < 30; i += 2) {
      WriteFile(Game("Locale/s" + std::to_string(i) + ".txt"), RandomBytes(50'000, 200 + i));
    }
    Publish();
  }

  void ExpectInstalledAsPublished() {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path() / "game")) {
      if (!entry.is_regular_file()) continue;
      const std::string rel = fs::relative(entry.path(), dir_.Path() / "game").string();
      EXPECT_EQ(Md5Hex(Slurp(Installed(rel))), Md5Hex(Slurp(entry.path().string()))) << rel;
    }
  }

  void Restore(const std::string& snapshot) {
    fs::remove_all(Installed());
    fs::copy(snapshot, Installed(), fs::copy_options::recursive);
  }

  TempDir dir_;
  std::unique_ptr<Child> server_;
  std::string address_;
};

}  // namespace

TEST_F(LauncherFault, KilledAtPointsSpreadOverADownloadThenAQuickCheckLeavesEveryFileCorrect) {
  Publish();
  Install();
  const std::string snapshot = dir_ / "installed-v1";
  fs::copy(Installed(), snapshot, fs::copy_options::recursive);
  PublishVersion2();

  // How long the whole update takes here, uninterrupted: the kill points are spread over it.
  const auto start = std::chrono::steady_clock::now();
  ToolResult r = Launch();
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalledAsPublished();

  const std::string stampV1 = Slurp(snapshot + "/game/data.dat");
  ASSERT_EQ(stampV1.size(), 8u);
  constexpr int kKillPoints = 6;
  int interrupted = 0;
  for (int k = 1; k <= kKillPoints; ++k) {
    SCOPED_TRACE("killed at " + std::to_string(k) + "/" + std::to_string(kKillPoints + 1) +
                 " of the download");
    Restore(snapshot);
    {
      Launched launcher(LauncherCommand(), dir_ / "killed.log");
      std::this_thread::sleep_for(whole * k / (kKillPoints + 1));
    }
    if (Slurp(Installed("game/data.dat")) == stampV1) ++interrupted;
    r = Launch();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ExpectInstalledAsPublished();
  }
  // Most kills landed before the update was done (the rest may find a fast machine finished).
  EXPECT_GE(interrupted, kKillPoints / 2);
}

namespace {

// What the development server's log says it sent of `copy` ("/Data/world.pak.bz2") after the
// log's first `from` bytes: each reply's first byte and length.
struct SentPiece {
  uint64_t first, bytes;
};
std::vector<SentPiece> SentOf(const std::string& log, size_t from, const std::string& copy) {
  std::vector<SentPiece> pieces;
  const std::string text = Slurp(log).substr(from);
  const std::string marker = " bytes of " + copy + " from byte ";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const size_t sent = text.rfind("sent ", at) + 5;
    pieces.push_back(
        {std::stoull(text.substr(at + marker.size())), std::stoull(text.substr(sent, at - sent))});
  }
  return pieces;
}

// The bytes held of an interrupted large file, in all.
uint64_t HeldBytes(const fs::path& gameFolder) {
  uint64_t sum = 0;
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(gameFolder / ".dusk-held", ignored)) {
    if (item.path().extension() == ".bz2") sum += item.file_size(ignored);
  }
  return sum;
}

}  // namespace

// Killed at 60% of a large file, the launcher's next run asks only for the rest of it; killed
// after that file took its place, the next quick check finds it current and does not fetch it.
TEST_F(LauncherFault, KilledInALargeFileOrAfterItTheNextRunDownloadsOnlyWhatIsMissing) {
  Publish();
  Install();
  PublishVersion2();
  const std::string copy = "/Data/world.pak.bz2";
  const uint64_t copy_size = fs::file_size(Site() + copy);
  const std::string log = dir_ / "server.log";
  const std::string snapshot = dir_ / "installed-v1";
  fs::copy(Installed(), snapshot, fs::copy_options::recursive);
  std::vector<std::string> command = LauncherCommand();
  command.push_back("--timings");

  {
    Launched launcher(LauncherCommand(), dir_ / "killed.log");
    for (int i = 0; i < 3000 && HeldBytes(Installed()) < copy_size * 6 / 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const uint64_t held = HeldBytes(Installed());
  ASSERT_GE(held, copy_size * 6 / 10);
  ASSERT_LT(held, copy_size);
  size_t log_from = Slurp(log).size();
  ToolResult r = RunTool(command, dir_.Path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectInstalledAsPublished();
  const std::vector<SentPiece> sent = SentOf(log, log_from, copy);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, held);
  EXPECT_EQ(sent[0].bytes, copy_size - held);
  EXPECT_NE(r.err.find(std::to_string(held) + " bytes resumed"), std::string::npos) << r.err;
  EXPECT_EQ(HeldBytes(Installed()), 0u);

  // Killed once the large file is in place, in the batches: it is hashed, not fetched again.
  Restore(snapshot);
  {
    Launched launcher(LauncherCommand(), dir_ / "killed.log");
    const std::string v2 = Slurp(Game("Data/world.pak"));
    for (int i = 0; i < 3000 && Slurp(Installed("Data/world.pak")) != v2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A run that finished before the kill wrote its stamp: the next one has nothing to hash.
  const bool interrupted = Slurp(Installed("game/data.dat")) == Slurp(snapshot + "/game/data.dat");
  log_from = Slurp(log).size();
  r = RunTool(command, dir_.Path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectInstalledAsPublished();
  EXPECT_TRUE(SentOf(log, log_from, copy).empty());
  if (interrupted) {
    EXPECT_EQ(r.err.find(" 0 files ("), std::string::npos) << r.err;
  }
}

// A write past the process's file size limit fails with EFBIG like a full disk, when SIGXFSZ is
// ignored; by default the signal kills the launcher in the middle of the file, with no message.
TEST_F(LauncherFault, FileSizeLimitIsReportedAsAFailedWriteNotAKill) {
  Publish();
  Install();
  PublishVersion2();
  ToolResult r = RunTool(
      {"/usr/bin/prlimit", "--fsize=1000000", "--", Installed("duskhollow-launcher"), "--console"},
      dir_.Path().string());
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("sizeof(buffer) - strm.avail_out"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::to_string(EFBIG)), std::string::npos) << r.out;
  r = Launch();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalledAsPublished();
}

namespace {

// The site's copies served by a test server that honours "Range: bytes=N-" (206 from byte N),
// noting where each request of a copy started; replies trickle while `slow` is set, so that
// several are on their way at once.
class RangeSite {
 public:
  explicit RangeSite(std::string root)
      : root_(std::move(root)), server_([this](const Request& r) { return Handle(r); }) {}
  std::string Address() const { return server_.BaseUrl(); }
  void SetSlow(bool slow) { slow_ = slow; }
  std::map<std::string, std::vector<uint64_t>> Starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  Reply Handle(const Request& request) {
    Reply reply = ServeFileFrom(root_, request);
    uint64_t start = 0;
    const auto range = request.headers.find("range");
    if (reply.status == 200 && range != request.headers.end()) {
      start = std::stoull(range->second.substr(std::strlen("bytes=")));
      const uint64_t size = reply.body.size();
      reply.status = 206;
      reply.headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-" +
                                                    std::to_string(size - 1) + "/" +
                                                    std::to_string(size)});
      reply.body.erase(0, start);
    }
    {
      std::lock_guard lock(mutex_);
      starts_[request.path].push_back(start);
    }
    if (slow_) {
      reply.trickleBytes = 64 << 10;
      reply.trickleEveryMs = 10;
    }
    return reply;
  }

  const std::string root_;
  std::atomic<bool> slow_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint64_t>> starts_;
  TestServer server_;
};

}  // namespace

// Killed while three large files arrive side by side, each held as it comes: the next run asks
// for the rest of every one of them, from where its held bytes end.
TEST(LauncherKilledInFlight, SeveralLargeFilesHeldAtOnceAreEachContinuedByTheNextRun) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TempDir dir;
  const std::vector<std::string> copies = {"/Data/a.pak.bz2", "/Data/b.pak.bz2", "/Data/c.pak.bz2"};
  for (int i = 0; i < 3; ++i) {
    WriteFile(dir / ("game/Data/" + std::string(1, static_cast<char>('a' + i)) + ".pak"),
              RandomBytes(12 << 20, 40 + i));
  }
  ASSERT_EQ(RunTool({PUBLISH_EXE, "-q", dir / "game", dir / "site"}, dir.Path().string()).exitCode,
            0);
  RangeSite site(dir / "site");
  const std::string launcher = dir / "install/duskhollow-launcher";
  fs::create_directories(dir / "install");
  ASSERT_EQ(RunTool({BRANDSMITH_EXE, LAUNCHER_EXE, "--out", launcher, "--server", site.Address(),
                     "--no-shortcut", "--game", "game\\duskhollow.sh"},
                    dir.Path().string())
                .exitCode,
            0);

  const auto holding = [&] {
    size_t copies_held = 0;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(dir / "install/.dusk-held", ignored)) {
      if (item.path().extension() == ".bz2" && item.file_size(ignored) > 0) ++copies_held;
    }
    return copies_held;
  };
  site.SetSlow(true);
  {
    Launched killed({launcher, "--console"}, dir / "killed.log");
    for (int i = 0; i < 1000 && holding() < copies.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_EQ(holding(), copies.size());
  site.SetSlow(false);
  const uint64_t held = HeldBytes(dir / "install");

  const ToolResult r = RunTool({launcher, "--console", "--timings"}, dir.Path().string());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "Data/" + std::string(1, static_cast<char>('a' + i)) + ".pak";
    EXPECT_EQ(Md5Hex(Slurp(dir / ("install/" + name))), Md5Hex(Slurp(dir / ("game/" + name))));
  }
  const auto starts = site.Starts();
  for (const std::string& copy : copies) {
    ASSERT_EQ(starts.at(copy).size(), 2u) << copy;
    EXPECT_GT(starts.at(copy)[1], 0u) << copy;
  }
  EXPECT_NE(r.err.find(std::to_string(held) + " bytes resumed"), std::string::npos) << r.err;
  EXPECT_EQ(HeldBytes(dir / "install"), 0u);
}
