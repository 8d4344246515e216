// The controls, catalog and stamp a window would hand an update run, without a window.
#pragma once

#include <string>

#include "engine/DownloaderThread.h"
#include "engine/RunControls.h"
#include "platform/Controls.h"
#include "platform/StringList.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace testsupport {

// Loads the English catalog from the project's catalog source into `list`.
void LoadEnglishCatalog(platform::TStringList& list);

struct EngineRig : engine::RunControls {
  EngineRig();
  engine::DownloadSettings Settings(const std::string& serverAddress);
  // Runs one update run to its end on its own thread, serving its main-thread calls.
  void Run(const engine::DownloadSettings& settings);

  engine::TaskbarProgress* taskbar = nullptr;
  double stamp = 0;
  bool closedApplication = false;
};

}  // namespace testsupport
