/*
 * Forwards a run's notifications straight to the form's controls and keeps no state but the
 * pointers to them. The control pointers are used unchecked and must be set; only the taskbar may
 * be missing, and its updates are then dropped.
 */
#include "form/RunView.h"

#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace form {

// Only Downloading is negated: an id of 3 would give -3 for it, and 3 for another status.
int StatusTag(engine::RunStatus status) {
  const int id = static_cast<int>(status);
  return status == engine::RunStatus::Downloading ? -id : id;
}

// An update carries just what changed: a field without a value leaves its control as it is.
void RunView::ShowDisplay(const engine::DisplayUpdate& u) {
  if (u.status) c_.status->SetTag(StatusTag(*u.status));
  if (u.sizeVisible) c_.size->SetVisible(*u.sizeVisible);
  if (u.speedVisible) c_.speed->SetVisible(*u.speedVisible);
  if (u.filePosition) c_.fileBar->SetPosition(*u.filePosition);
  if (u.fileMax) c_.fileBar->SetMax(*u.fileMax);
  if (u.totalPosition) c_.totalBar->SetPosition(*u.totalPosition);
  if (u.taskbar && Taskbar()) Taskbar()->SetProgressValue(u.taskbar->completed, u.taskbar->total);
  if (u.totalMax) c_.totalBar->SetMax(*u.totalMax);
  if (u.statusText) c_.status->SetCaption(*u.statusText);
  if (u.sizeText) c_.size->SetCaption(*u.sizeText);
  if (u.speedText) c_.speed->SetCaption(*u.speedText);
}

void RunView::ShowCheckPosition(int64_t position) {
  c_.totalBar->SetPosition(position);
}

void RunView::EnableButtons(bool enabled) {
  c_.start->SetEnabled(enabled);
  c_.fullCheck->SetEnabled(enabled);
}

void RunView::SetTaskbarState(engine::TaskbarState state) {
  if (Taskbar()) Taskbar()->SetProgressState(state);
}

void RunView::ShowMessage(const engine::MessageRequest& message) {
  platform::MessageBox(message.text, message.caption, message.icon);
}

}  // namespace form
