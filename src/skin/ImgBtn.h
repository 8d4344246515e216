// The skinned button: an image control whose picture follows its state (up, over, down,
// disabled). Each state picture may be a vertical strip of XOR-coded animation frames, which the
// button cuts into frames and steps through on its timer.
//
// Strip format: FramesCount blocks of the button's height; block 0 is frame 0 as it is, block k
// holds the colour bytes of frame k XOR those of frame k-1; every frame has block 0's alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Image.h"
#include "platform/Timer.h"

namespace skin {

enum TImgBtnState { ibsDisabled = 0, ibsDown = 1, ibsOver = 2, ibsUp = 3 };

class TImgBtn : public platform::TImage {
 public:
  using FrameList = std::vector<std::unique_ptr<platform::TPicture>>;

  TImgBtn();
  ~TImgBtn() override;

  // True shows the whole UpPict, false the whole DisPict.
  void SetEnabled(bool value) override;

  unsigned FramesCount() const { return FFramesCount; }
  // Restarts the counter; 0 is stored as 1. Any other value makes the next tick cut all frames.
  void SetFramesCount(unsigned value);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned value);

  platform::TPicture* OverPict() { return &FOverPict; }
  platform::TPicture* DownPict() { return &FDownPict; }
  platform::TPicture* UpPict() { return &FUpPict; }
  platform::TPicture* DisPict() { return &FDisPict; }
  // Copy `value` into the state picture and cut its frames.
  void SetOverPict(const platform::TPicture* value);
  void SetDownPict(const platform::TPicture* value);
  void SetUpPict(const platform::TPicture* value);
  void SetDisPict(const platform::TPicture* value);

  TImgBtnState State() const { return FState; }
  bool Pressed() const { return FPressed; }
  unsigned Frame() const { return FFrame; }
  const FrameList& Frames(TImgBtnState state) const;
  platform::TTimer& Timer() { return FTimer; }

  void MouseDown(platform::TMouseButton button, int x, int y) override;
  void MouseUp(platform::TMouseButton button, int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  // One timer tick: shows the current state's frame, then advances the counter.
  void OnTimer();
  // A state picture changed: cuts its frames. Raises platform::Exception "Invalid picture!" for
  // any other sender.
  void OnChange(platform::TPicture* sender);

 private:
  void preprocess(const platform::TPicture* picture, FrameList& frames);
  void CutAllFrames();
  void ShowFrame(TImgBtnState state);

  platform::TPicture FOverPict, FDownPict, FUpPict, FDisPict;
  FrameList FOverFrames, FDownFrames, FUpFrames, FDisFrames;
  TImgBtnState FState = ibsUp;
  bool FPressed = false;
  bool FBtnEnabled = true;
  bool FFramesReady = false;
  unsigned FFramesCount = 1;
  unsigned FFrame = 0;
  unsigned FInterval = 1000;
  platform::TTimer FTimer;
};

}  // namespace skin
