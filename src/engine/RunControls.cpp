/*
 * Points a run's settings at one set of controls and gives the labels and bars their host. The
 * settings receive addresses of members, so this object must stay in place while they are used.
 */
#include "engine/RunControls.h"

namespace engine {

DownloadSettings RunControls::Wire(DownloadSettings settings) {
  settings.StatusLabel = &status;
  settings.SizeLabel = &size;
  settings.SpeedLabel = &speed;
  settings.FileBar = &fileBar;
  settings.TotalBar = &totalBar;
  settings.StartButton = &start;
  settings.FullCheckButton = &fullCheck;
  settings.Catalog = &catalog;
  return settings;
}

void RunControls::Attach(platform::TControlHost* host) {
  for (platform::TControl* c :
       std::initializer_list<platform::TControl*>{&status, &size, &speed, &fileBar, &totalBar}) {
    c->SetHost(host);
  }
}

}  // namespace engine
