// How an update run shows itself: the values that wait for the front end, the hand-off that waits
// until the front end has applied them, the status with its catalog text, the buttons, the taskbar
// entry and message boxes. Every step of a run reports through the run's one RunReport.
#pragma once

#include <cstdint>

#include "engine/PendingDisplay.h"
#include "engine/RunObserver.h"
#include "platform/String.h"

namespace platform {
class TStringList;
}  // namespace platform

namespace engine {

using platform::String;

class RunReport {
 public:
  // Shows itself through `observer`; reads status texts from `catalog`. Both outlive it.
  RunReport(RunObserver& observer, const platform::TStringList& catalog, int64_t shownTotalMax);
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Catalog text `id`; raises the string list's index error beyond its end.
  String CatalogText(int id) const;
  // Hands the changed values to the front end on the main thread and waits until it applied them.
  void Publish();
  // Sets the status and its catalog text.
  void SetStatus(RunStatus status);
  // Sets the taskbar entry's progress state on the main thread.
  void SetTaskbarState(TaskbarState state);
  // Enables or disables the front end's buttons on the main thread.
  void SetButtons(bool enabled);
  // Asks the front end to show a message box; returns once it has been answered. Any thread.
  void ShowMessage(const String& text, const String& caption, platform::MessageIcon icon);

  RunObserver& Observer;
  PendingDisplay Display;

 private:
  const platform::TStringList& catalog_;
};

}  // namespace engine
