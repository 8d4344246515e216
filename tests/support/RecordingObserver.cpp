/*
 * Folds partial updates into one picture of what the window would show now, and keeps the updates
 * and check positions themselves in order of arrival.
 */
#include "RecordingObserver.h"

namespace testsupport {

void RecordingObserver::ShowDisplay(const engine::DisplayUpdate& u) {
  updates.push_back(u);
  // An unset field keeps its shown value: an update holding only fileMax leaves filePosition
  // alone.
  if (u.status) shown.status = *u.status;
  if (u.sizeVisible) shown.sizeVisible = *u.sizeVisible;
  if (u.speedVisible) shown.speedVisible = *u.speedVisible;
  if (u.filePosition) shown.filePosition = *u.filePosition;
  if (u.fileMax) shown.fileMax = *u.fileMax;
  if (u.totalPosition) shown.totalPosition = *u.totalPosition;
  if (u.totalMax) shown.totalMax = *u.totalMax;
  if (u.statusText) shown.statusText = *u.statusText;
  if (u.sizeText) shown.sizeText = *u.sizeText;
  if (u.speedText) shown.speedText = *u.speedText;
}

void RecordingObserver::ShowCheckPosition(int64_t position) {
  checkPositions.push_back(position);
  // Shares the total position with ShowDisplay, so whichever call came last wins.
  shown.totalPosition = position;
}

void RecordingObserver::EnableButtons(bool enabled) {
  shown.buttonsEnabled = enabled;
}

void RecordingObserver::SetTaskbarState(engine::TaskbarState state) {
  shown.taskbarState = state;
}

void RecordingObserver::ShowMessage(const engine::MessageRequest& message) {
  platform::MessageBox(message.text, message.caption, message.icon);
}

}  // namespace testsupport
