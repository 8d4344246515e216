/*
 * Installs version 1 of a small game by a real run against its own test server, then publishes
 * version 2, so that a test can spoil the replies to the update and check what is left on disk.
 * The install has to come before the entries change, and a fault is set only after construction,
 * so the install meets none. The site answers each request first and the fault then alters that
 * reply. States recorded at install are compared after a failed run; the repair check drops the
 * fault and runs again on the same folder.
 */
#include "InstalledGame.h"

#include <algorithm>

#include <sys/stat.h>

#include "Printers.h"
#include "engine/Fetcher.h"
#include "engine/Stamp.h"
#include "platform/StringList.h"

namespace faulttest {

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

// Listed above SingleFileLimit so that the file gets a GET of its own instead of joining the
// batch; the actual content is only 300,000 bytes.
constexpr int64_t kLargeListedSize = engine::SingleFileLimit + 62'816;

// Content and modification time: a file written again differs even when its bytes do not.
std::string StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "(absent)";
  return testsupport::Md5Hex(ReadFile(path)) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// A day back, so that a file written again gets a clearly different time however soon after the
// install that happens.
void MakeOld(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

}  // namespace

platform::MessageRecord UnableToDownload(const std::string& text) {
  return {text, std::string("Unable to download..."), platform::MessageIcon::Error};
}

// Without a folder in the options the game lives in a temporary one owned by temp_. root_ reads
// temp_, so temp_ must be initialized first.
InstalledGame::InstalledGame(Options options)
    : temp_(options.folder.empty() ? std::make_unique<testsupport::TempDir>() : nullptr),
      root_(options.folder.empty() ? temp_->Path() : options.folder),
      folder_(root_),
      server_(std::make_unique<testsupport::TestServer>(
          [this](const Request& request) { return Handle(request); })) {
  site_.Add({kKeep, "kept as it was", false, false, 1.0});
  site_.Add({kCore, "critical bytes", true, false, 1.0});
  site_.Add({kLarge, RandomBytes(300'000, 1), false, false, 1.0, kLargeListedSize});
  site_.Add({"a.txt", RandomBytes(30'000, 2), false, false, 1.0});
  site_.Add({"b.txt", RandomBytes(30'000, 3), false, false, 1.0});
  site_.Add({"Locale\\c.txt", RandomBytes(30'000, 4), false, false, 1.0});
  for (auto& entry : options.extra) site_.Add(std::move(entry));
  Install();
  // By default the two files left at version 1 are the ones whose untouched state is checked
  // later.
  std::function<bool(const std::string&)> changes = options.changes;
  if (!changes) {
    changes = [](const std::string& path) { return path != kKeep && path != kCore; };
  }
  PublishVersion2(changes);
}

void InstalledGame::Install() {
  platform::MessageBoxRecorder boxes;
  ASSERT_TRUE(Run());
  ASSERT_TRUE(boxes.Records().empty());
  // Later checks take 1.0 as the stamp of the old version, so extra entries must not change it.
  ASSERT_EQ(rig_.stamp, 1.0);
  // The stamp file is recorded too, so a failed run that rewrites it is caught even if the bytes
  // stay the same.
  for (const std::string& path : {Path(kKeep), Path(kCore), Path("bin\\data.dat")}) {
    MakeOld(path);
    untouched_[path] = StateOf(path);
  }
}

void InstalledGame::PublishVersion2(const std::function<bool(const std::string&)>& changes) {
  uint32_t seed = 100;
  for (auto& entry : site_.Entries()) {
    if (!changes(entry.path)) continue;
    // Seeds run from 101 upwards, clear of the 1 to 4 used at install, so the content differs
    // while its length stays the same.
    entry.content = RandomBytes(entry.content.size(), ++seed);
    entry.timestamp = 2.0;
  }
}

Reply InstalledGame::Handle(const Request& request) {
  Reply reply = site_.Handle(request);
  // The match is exact on method and path, as in "POST /download.php".
  if (fault_ && std::ranges::count(fault_->requests, request.method + " " + request.path) > 0)
    fault_->apply(reply);
  return reply;
}

bool InstalledGame::Run(long stallSeconds) {
  auto settings = rig_.Settings(server_->BaseUrl());
  settings.GamePath = std::string("bin\\game");
  settings.GameFolder = root_.string() + "/";
  settings.StallSeconds = stallSeconds;
  // The rig is reused from run to run, so the flag of an earlier failure has to be cleared before
  // it can serve as the result.
  rig_.closedApplication = false;
  rig_.Run(settings);
  return !rig_.closedApplication;
}

std::string InstalledGame::Path(const std::string& listPath) const {
  std::string path = listPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return (root_ / path).string();
}

std::string InstalledGame::CatalogText(int id) const {
  return rig_.catalog[id];
}

void InstalledGame::ExpectInstalledAsPublished() {
  for (const auto& entry : site_.Entries()) {
    EXPECT_EQ(testsupport::Md5Hex(ReadFile(Path(entry.path))), testsupport::Md5Hex(entry.content))
        << entry.path;
  }
}

void InstalledGame::ExpectUpToDateFilesUntouched() const {
  for (const auto& [path, state] : untouched_) EXPECT_EQ(StateOf(path), state) << path;
}

void InstalledGame::ExpectFailedWith(const std::vector<platform::MessageRecord>& boxes,
                                     const platform::MessageBoxRecorder& recorder) const {
  EXPECT_EQ(recorder.Records(), boxes);
  EXPECT_TRUE(rig_.closedApplication);
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
  EXPECT_EQ(rig_.Shown().statusText, CatalogText(3));
  EXPECT_EQ(rig_.stamp, 1.0);
  ExpectUpToDateFilesUntouched();
}

void InstalledGame::ExpectNextRunRepairs() {
  SetFault(std::nullopt);
  platform::MessageBoxRecorder boxes;
  EXPECT_TRUE(Run());
  EXPECT_TRUE(boxes.Records().empty());
  // Nothing may be left to fetch: the requests in flight beside the one that failed finished.
  EXPECT_TRUE(rig_.Shown().status == engine::RunStatus::DownloadComplete ||
              rig_.Shown().status == engine::RunStatus::UpToDate);
  ExpectInstalledAsPublished();
  EXPECT_EQ(rig_.stamp, 2.0);
  // Starts at 0 so that a stamp that could not be read fails the comparison with 2.0.
  double stored = 0;
  engine::ReadStamp(std::string(Path("bin\\data.dat")), stored);
  EXPECT_EQ(stored, 2.0);
}

}  // namespace faulttest
