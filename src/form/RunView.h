// The window's side of an update run: turns the values the run publishes into the status, size
// and speed labels, the two bars, the start and full-check buttons and the taskbar entry.
#pragma once

#include "engine/RunObserver.h"
#include "form/Taskbar.h"

namespace platform {
class TLabel;
}
namespace skin {
class TALProgressBar;
class TImgBtn;
}  // namespace skin

namespace form {

// The controls a run shows itself in; the taskbar is read at every use, as the form may get it
// later than the run starts.
struct RunControls {
  platform::TLabel* status = nullptr;
  platform::TLabel* size = nullptr;
  platform::TLabel* speed = nullptr;
  skin::TALProgressBar* fileBar = nullptr;
  skin::TALProgressBar* totalBar = nullptr;
  skin::TImgBtn* start = nullptr;
  skin::TImgBtn* fullCheck = nullptr;
  TaskbarProgress* const* taskbar = nullptr;
};

// The label tag of a status: its catalog id, negative when the text carries a file's path.
int StatusTag(engine::RunStatus status);

class RunView final : public engine::RunObserver {
 public:
  explicit RunView(const RunControls& controls) : c_(controls) {}

  void ShowDisplay(const engine::DisplayUpdate& update) override;
  void ShowCheckPosition(int64_t position) override;
  void EnableButtons(bool enabled) override;
  void SetTaskbarState(engine::TaskbarState state) override;
  // Through the application's message box dialogs.
  void ShowMessage(const engine::MessageRequest& message) override;

 private:
  TaskbarProgress* Taskbar() const { return c_.taskbar ? *c_.taskbar : nullptr; }

  RunControls c_;
};

}  // namespace form
