// The one interface through which an update run shows what it does: plain values, applied by a
// front end (the window, the console, a test's recorder) that never lets the run touch its
// controls.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/MessageBox.h"
#include "platform/String.h"

namespace engine {

using platform::String;

// What the status line says. The values are the ids of the texts in the catalog.
enum class RunStatus : int {
  CheckingFiles = 1,
  Failed = 3,
  Downloading = 4,  // the text is followed by the path of the file being written
  DownloadComplete = 6,
  UpToDate = 7,
  FetchingList = 8,
};

// The taskbar entry's progress state.
enum class TaskbarState { NoProgress, Normal };

// A taskbar entry's progress: `completed` of `total`.
struct TaskbarValue {
  int64_t completed = 0;
  int64_t total = 0;
  bool operator==(const TaskbarValue&) const = default;
};

// The values one publish changes; an empty field did not change. A front end applies them in the
// order of the fields, which is the order the player sees them change in.
struct DisplayUpdate {
  std::optional<RunStatus> status;
  std::optional<bool> sizeVisible;
  std::optional<bool> speedVisible;
  std::optional<int64_t> filePosition;
  std::optional<int64_t> fileMax;
  std::optional<int64_t> totalPosition;
  // Comes with every totalPosition: the total bar's new position of the maximum it had before
  // this update.
  std::optional<TaskbarValue> taskbar;
  std::optional<int64_t> totalMax;
  std::optional<String> statusText;
  std::optional<String> sizeText;
  std::optional<String> speedText;
};

// A message box the run asks its front end to show; the run goes on once it has been answered.
struct MessageRequest {
  String text;
  String caption;
  platform::MessageIcon icon = platform::MessageIcon::None;
  bool operator==(const MessageRequest&) const = default;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Main thread, while the run waits for it.
  virtual void ShowDisplay(const DisplayUpdate& update) = 0;
  // Main thread, posted by the check workers: the total bar's position while files are checked.
  virtual void ShowCheckPosition(int64_t position) = 0;
  // Main thread, while the run waits: the start and full-check buttons.
  virtual void EnableButtons(bool enabled) = 0;
  // Main thread, while the run waits.
  virtual void SetTaskbarState(TaskbarState state) = 0;
  // The thread that asks (the run's or a check worker's); returns once the box has been answered.
  virtual void ShowMessage(const MessageRequest& message) = 0;
};

}  // namespace engine
