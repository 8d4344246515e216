/*
 * Gathers one run's settings from the global launcher settings and the form's current values, and
 * wraps the end callback so that it is queued to the main thread.
 */
#include "form/RunSettings.h"

#include <utility>

#include "config/Settings.h"
#include "engine/ConnectionSetting.h"
#include "platform/Thread.h"

namespace form {

engine::DownloadSettings RunSettings(bool fullCheck, const platform::TStringList& catalog,
                                     int64_t shownTotalMax, const std::string& launcherFolder,
                                     std::function<void()> closeApplication,
                                     std::function<void()> endApplication) {
  engine::DownloadSettings s;
  s.ServerAddress = config::AppSettings.ServerAddress;
  s.GamePath = config::AppSettings.GamePath;
  s.ListPublicKey = config::AppSettings.ListPublicKey;
  s.Connections = engine::ConnectionsFromSetting(config::AppSettings.Connections);
  s.FullCheck = fullCheck;
  // Only the address is kept, so the caller's list must outlive the use of these settings.
  s.Catalog = &catalog;
  s.ShownTotalMax = shownTotalMax;
  s.SkipPeerCheck = false;
  s.SkipHostCheck = false;
  s.GameFolder = launcherFolder;
  // Handed over unwrapped, so it runs on whichever thread calls it.
  s.CloseApplication = std::move(closeApplication);
  // Called on the update thread: the application ends on its own thread.
  s.EndApplication = [end = std::move(endApplication)] { platform::TThread::Queue(end); };
  return s;
}

}  // namespace form
