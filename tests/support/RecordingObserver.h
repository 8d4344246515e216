// A front end for tests: keeps what a window would show of an update run, and every update in
// the order it came.
#pragma once

#include <vector>

#include "engine/RunObserver.h"

namespace testsupport {

// What the window's controls would show now.
struct ShownRun {
  engine::RunStatus status = engine::RunStatus::CheckingFiles;
  std::string statusText = std::string("Loading...");
  std::string sizeText, speedText;
  bool sizeVisible = true, speedVisible = true;
  int64_t filePosition = 0, fileMax = 100, totalPosition = 0, totalMax = 100;
  bool buttonsEnabled = false;
  engine::TaskbarState taskbarState = engine::TaskbarState::NoProgress;
};

class RecordingObserver : public engine::RunObserver {
 public:
  void ShowDisplay(const engine::DisplayUpdate& update) override;
  void ShowCheckPosition(int64_t position) override;
  void EnableButtons(bool enabled) override;
  void SetTaskbarState(engine::TaskbarState state) override;
  // Handed on to platform::MessageBox, whose recorder keeps the boxes of every part of the
  // program in one order.
  void ShowMessage(const engine::MessageRequest& message) override;

  ShownRun shown;
  std::vector<engine::DisplayUpdate> updates;  // every publish, in order
  std::vector<int64_t> checkPositions;
};

}  // namespace testsupport
