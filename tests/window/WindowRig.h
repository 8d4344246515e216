// The window under test: the built launcher's resources with settings of the test's choosing, a
// home folder of its own, and both forms started against a local update site.
#pragma once

#include <gtest/gtest.h>

#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "WorkingFolder.h"
#include "config/Settings.h"
#include "platform/MessageBox.h"
#include "platform/ResourceWriter.h"
#include "window/MainForm.h"

namespace windowtest {

// Installs the built launcher's resources, with `settings` as its settings resource, as this
// program's own; `change` may alter them first.
void InstallLauncherResources(const config::Settings& settings,
                              const std::function<void(platform::ResourceWriter&)>& change = {});

// Runs the event loop (and the calls handed to the main thread) until `done` or the time is up.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// HOME (and the folders below it) point into a temporary folder while it lives.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  std::string Desktop() const { return dir_ / "Desktop"; }
  std::string Path() const { return dir_.Path().string(); }

 private:
  testsupport::TempDir dir_;
  QByteArray previous_home_;
};

// Both forms, started against `site`, with the launcher folder in a temporary folder. Links and
// the end of the application are recorded instead of done.
class Window {
 public:
  explicit Window(std::function<void(config::Settings&)> configure = {});
  ~Window();

  window::TMainForm& Background() { return *window::MainForm; }
  window::TMainForm& Foreground() { return *window::MainFormFG; }
  // Waits until the running update run has enabled the buttons again.
  bool WaitForRunEnd();

  testsupport::Site site;
  std::unique_ptr<testsupport::TestServer> server;
  TemporaryHome home;
  testsupport::TempDir folder;
  std::string launcherFolder;  // with a trailing "/"; the working folder while the window lives
  std::unique_ptr<testsupport::WorkingFolder> workingFolder;
  std::vector<std::string> openedLinks;
  int applicationEnds = 0;
  platform::MessageBoxRecorder boxes;

 private:
  std::function<void(const std::string&)> previous_open_;
  std::function<void()> previous_end_;
};

// A test that starts with the window's first update run ended.
class AfterFirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Window>();
    ASSERT_TRUE(window_->WaitForRunEnd());
  }
  window::TMainForm& fg() { return window_->Foreground(); }
  std::unique_ptr<Window> window_;
};

}  // namespace windowtest
