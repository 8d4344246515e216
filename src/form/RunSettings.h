// The settings of an update run that the launcher's form starts, in either window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/DownloadSettings.h"

namespace form {

// The server, game path, list key and connections the launcher carries; the form's catalog and its
// total bar's maximum as shown now; the launcher's folder as the game folder. The run's request to
// close goes to `closeApplication`; its request to end (after a self-replacement) reaches
// `endApplication` on the main thread.
engine::DownloadSettings RunSettings(bool fullCheck, const platform::TStringList& catalog,
                                     int64_t shownTotalMax, const std::string& launcherFolder,
                                     std::function<void()> closeApplication,
                                     std::function<void()> endApplication);

}  // namespace form
