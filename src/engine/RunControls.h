// The controls an update run writes into, for the clients that build no window (the console
// front end, tests, fuzzing): plain objects that whoever hosts them draws, or nobody does.
#pragma once

#include "engine/DownloadSettings.h"
#include "platform/Controls.h"
#include "platform/StringList.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace engine {

struct RunControls {
  platform::TLabel status, size, speed;
  skin::TALProgressBar fileBar, totalBar;
  skin::TImgBtn start, fullCheck;
  platform::TStringList catalog;

  // `settings` with its control and catalog fields pointing at these.
  DownloadSettings Wire(DownloadSettings settings = {});
  // Tells `host` when the labels or bars must be drawn again.
  void Attach(platform::TControlHost* host);
};

}  // namespace engine
