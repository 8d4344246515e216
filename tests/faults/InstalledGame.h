// A game installed by a healthy update run, with a newer version published: the starting point of
// every fault test. The site's server passes each request through an optional fault; runs are
// in-process update runs whose working folder is the installation.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "EngineRig.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "WorkingFolder.h"
#include "platform/MessageBox.h"

namespace faulttest {

using testsupport::RandomBytes;
using testsupport::Reply;
using testsupport::Request;

class InstalledGame {
 public:
  struct Options {
    // The installation, and the working folder while the object lives; a fresh temporary folder
    // when empty.
    std::filesystem::path folder;
    // Entries listed beside the standard ones.
    std::vector<testsupport::SiteEntry> extra;
    // Which entries version 2 changes; all but "keep.dat" and "core.dat" when not given.
    std::function<bool(const std::string& path)> changes;
  };

  // Installs version 1, then publishes version 2 with new contents and timestamp 2 for the entries
  // that change (the large file and the three small ones unless told otherwise).
  explicit InstalledGame(Options options = {});

  // A fault applied to the replies of the requests it matches ("GET /path" or "POST /path").
  struct Fault {
    std::vector<std::string> requests;
    std::function<void(Reply&)> apply;
  };
  void SetFault(std::optional<Fault> fault) { fault_ = std::move(fault); }

  // One update run; true when it ended normally (not through a failed fetch).
  bool Run(long stallSeconds = engine::kStallSeconds);

  // Every listed file holds what the site publishes now.
  void ExpectInstalledAsPublished();
  // The files that were up to date before the faulty run (and the stamp file) are as they were.
  void ExpectUpToDateFilesUntouched() const;
  // The run failed with `boxes`, and nothing was taken for done.
  void ExpectFailedWith(const std::vector<platform::MessageRecord>& boxes,
                        const platform::MessageBoxRecorder& recorder) const;
  // A healthy run now brings everything up to date and writes the new stamp.
  void ExpectNextRunRepairs();

  std::string Path(const std::string& listPath) const;
  testsupport::Site& SiteOf() { return site_; }
  testsupport::EngineRig& Rig() { return rig_; }
  testsupport::TestServer& Server() { return *server_; }
  std::string CatalogText(int id) const;

  // List paths of the published version 2.
  static constexpr const char* kLarge = "Data\\world.pak";
  static constexpr const char* kKeep = "keep.dat";
  static constexpr const char* kCore = "core.dat";

 private:
  void Install();
  void PublishVersion2(const std::function<bool(const std::string&)>& changes);
  Reply Handle(const Request& request);

  std::unique_ptr<testsupport::TempDir> temp_;
  std::filesystem::path root_;
  testsupport::WorkingFolder folder_;
  testsupport::Site site_;
  std::unique_ptr<testsupport::TestServer> server_;
  testsupport::EngineRig rig_;
  std::optional<Fault> fault_;
  // State of the files that were up to date before version 2, and of the stamp file.
  std::map<std::string, std::string> untouched_;
};

// "Unable to download..." with `text`, as a failed fetch shows it.
platform::MessageRecord UnableToDownload(const std::string& text);

}  // namespace faulttest
