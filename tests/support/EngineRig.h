// What a front end would hand an update run (catalog, stamp, a recording observer), without one.
#pragma once

#include <string>

#include "RecordingObserver.h"
#include "TempDir.h"
#include "engine/DownloaderThread.h"
#include "platform/StringList.h"

namespace testsupport {

// Loads the English catalog from the project's catalog source into `list`.
void LoadEnglishCatalog(platform::TStringList& list);

struct EngineRig {
  EngineRig();
  // Settings for a run against `serverAddress`, showing itself in `observer`, in a game folder of
  // its own.
  engine::DownloadSettings Settings(const std::string& serverAddress);
  // Runs one update run to its end on its own thread, serving its main-thread calls.
  void Run(const engine::DownloadSettings& settings);
  const ShownRun& Shown() const { return observer.shown; }

  platform::TStringList catalog;
  RecordingObserver observer;
  TempDir gameFolder;
  double stamp = 0;
  // What the last run did not download again.
  engine::TDownloaderThread::Savings saved;
  bool closedApplication = false;
};

}  // namespace testsupport
