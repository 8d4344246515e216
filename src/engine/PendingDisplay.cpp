#include "engine/PendingDisplay.h"

namespace engine {

DisplayUpdate PendingDisplay::Take() {
  DisplayUpdate u;
  Status.TakeInto(u.status);
  SizeVisible.TakeInto(u.sizeVisible);
  SpeedVisible.TakeInto(u.speedVisible);
  FilePosition.TakeInto(u.filePosition);
  FileMax.TakeInto(u.fileMax);
  TotalPosition.TakeInto(u.totalPosition);
  // The taskbar follows the total bar's position, set before the maximum of the same update.
  if (u.totalPosition) u.taskbar = TaskbarValue{*u.totalPosition, shown_total_max_};
  TotalMax.TakeInto(u.totalMax);
  if (u.totalMax) shown_total_max_ = *u.totalMax;
  StatusText.TakeInto(u.statusText);
  SizeText.TakeInto(u.sizeText);
  SpeedText.TakeInto(u.speedText);
  return u;
}

}  // namespace engine
