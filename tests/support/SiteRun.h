// A test of whole update runs: an update site served on 127.0.0.1 and a launcher folder of its
// own that is the working folder while the test lives.
#pragma once

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "WorkingFolder.h"

namespace testsupport {

class SiteRun : public ::testing::Test {
 protected:
  SiteRun() : folder_(dir_.Path()), server_([this](const Request& r) { return Handle(r); }) {}

  // The rig's settings for the site, with the launcher folder set.
  engine::DownloadSettings SiteSettings() {
    auto settings = rig_.Settings(server_.BaseUrl());
    settings.GameFolder = dir_.Path().string() + "/";
    return settings;
  }
  // Answers the server's requests: the site's answers unless a test says otherwise.
  virtual Reply Handle(const Request& request) { return site_.Handle(request); }

  TempDir dir_;
  WorkingFolder folder_;
  Site site_;
  TestServer server_;
  EngineRig rig_;
};

}  // namespace testsupport
