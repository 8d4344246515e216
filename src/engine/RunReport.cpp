/*
 * Carries a run's display changes to its observer. Values gather in Display until Publish sends
 * them as one update, while button and taskbar changes go out directly; all of these pass through
 * Synchronize, but ShowMessage calls the observer on the asking thread.
 */
#include "engine/RunReport.h"

#include "platform/StringList.h"
#include "platform/Thread.h"

namespace engine {

RunReport::RunReport(RunObserver& observer, const platform::TStringList& catalog,
                     int64_t shownTotalMax)
    : Observer(observer), Display(shownTotalMax), catalog_(catalog) {}

String RunReport::CatalogText(int id) const {
  return catalog_[id];
}

void RunReport::Publish() {
  const DisplayUpdate update = Display.Take();
  // Capturing the local update by reference works because Synchronize returns only after the call
  // has run.
  platform::TThread::Synchronize([this, &update] { Observer.ShowDisplay(update); });
}

void RunReport::SetStatus(RunStatus status) {
  Display.Status = status;
  Display.StatusText = CatalogText(static_cast<int>(status));
}

void RunReport::SetTaskbarState(TaskbarState state) {
  platform::TThread::Synchronize([this, state] { Observer.SetTaskbarState(state); });
}

void RunReport::SetButtons(bool enabled) {
  platform::TThread::Synchronize([this, enabled] { Observer.EnableButtons(enabled); });
}

void RunReport::ShowMessage(const String& text, const String& caption, platform::MessageIcon icon) {
  Observer.ShowMessage({text, caption, icon});
}

}  // namespace engine
