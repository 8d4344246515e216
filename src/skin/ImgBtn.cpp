/*
 * Shows one picture per button state and animates it from frames cut out of a strip. The mouse
 * handlers change FState and have ShowFrame display it at once; each timer tick shows the current
 * state again and then advances FFrame. preprocess rebuilds a state's frame list when its picture
 * is set or reports a change, and CutAllFrames rebuilds all four on the first tick and after a new
 * non-zero frame count. The states share FFrame and FFramesCount, so a change of state carries on
 * at the same point of the animation.
 */
#include "skin/ImgBtn.h"

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace skin {

using platform::TMouseButton;
using platform::TPicture;
using platform::TPngImage;

namespace {

// Frame k-1 with the colour bytes of block k XORed in; alpha stays.
void XorBlockInto(platform::Pixels& frame, const platform::Pixels& strip, int block) {
  const int height = frame.Height;
  for (int r = 0; r < height; ++r) {
    uint32_t* out = &frame.At(0, r);
    const uint32_t* in = strip.Argb.data() + static_cast<size_t>(block * height + r) * strip.Width;
    // The mask keeps alpha out of the XOR: 0xFF102030 with the strip word 0xFF010203 gives
    // 0xFF112233.
    for (int c = 0; c < frame.Width; ++c) out[c] ^= in[c] & 0x00FFFFFFu;
  }
}

// The picture's size, then the size expected: an 80x90 strip on an 80x30 button with 4 frames
// gives "80x90; 80x120".
std::string SizeMismatchCaption(const TPngImage& png, int width, int height, unsigned frames) {
  return platform::Format("%1x%2; %3x%4", png.Width(), png.Height(), width,
                          static_cast<int64_t>(height) * frames);
}

}  // namespace

TImgBtn::TImgBtn() {
  for (TPicture* picture : {&FOverPict, &FDownPict, &FUpPict, &FDisPict})
    picture->OnChange = [this](TPicture* sender) { OnChange(sender); };
  FTimer.SetInterval(FInterval);
  FTimer.OnTimer = [this] { OnTimer(); };
  FTimer.SetEnabled(true);
}

TImgBtn::~TImgBtn() {
  FTimer.SetEnabled(false);
  FTimer.OnTimer = nullptr;
}

void TImgBtn::SetEnabled(bool value) {
  if (value) {
    // The whole picture stays until the next tick, when ShowFrame replaces it with a cut frame if
    // the state has any.
    Picture()->Assign(&FUpPict);
    FState = ibsUp;
  } else {
    Picture()->Assign(&FDisPict);
    FState = ibsDisabled;
  }
  Invalidate();
  TImage::SetEnabled(value);
  FBtnEnabled = value;
}

void TImgBtn::SetFramesCount(unsigned value) {
  // Reset before the count changes, so FFrame is below the new count whatever it is.
  FFrame = 0;
  if (value == 0) {
    FFramesCount = 1;
    return;
  }
  FFramesCount = value;
  // Cutting waits for the next tick; until then ShowFrame still works with the lists cut for the
  // old count.
  FFramesReady = false;
}

void TImgBtn::SetInterval(unsigned value) {
  FInterval = value;
  FTimer.SetInterval(value);
}

void TImgBtn::SetOverPict(const TPicture* value) {
  FOverPict.Assign(value);
  preprocess(value, FOverFrames);
}

void TImgBtn::SetDownPict(const TPicture* value) {
  FDownPict.Assign(value);
  preprocess(value, FDownFrames);
}

void TImgBtn::SetUpPict(const TPicture* value) {
  FUpPict.Assign(value);
  preprocess(value, FUpFrames);
}

void TImgBtn::SetDisPict(const TPicture* value) {
  FDisPict.Assign(value);
  preprocess(value, FDisFrames);
}

const TImgBtn::FrameList& TImgBtn::Frames(TImgBtnState state) const {
  switch (state) {
    case ibsDisabled:
      return FDisFrames;
    case ibsDown:
      return FDownFrames;
    case ibsOver:
      return FOverFrames;
    case ibsUp:
      break;
  }
  return FUpFrames;
}

void TImgBtn::MouseDown(TMouseButton button, int x, int y) {
  if (button == TMouseButton::mbLeft && FBtnEnabled) {
    FState = ibsDown;
    FPressed = true;
    ShowFrame(FState);
  }
  TImage::MouseDown(button, x, y);
}

void TImgBtn::MouseUp(TMouseButton button, int x, int y) {
  if (button == TMouseButton::mbLeft && FBtnEnabled) {
    FState = ibsUp;
    ShowFrame(FState);
  }
  // Cleared for every button and also while disabled, so a press cut short by SetEnabled(false)
  // does not leave MouseEnter and MouseLeave ignored afterwards.
  FPressed = false;
  TImage::MouseUp(button, x, y);
}

void TImgBtn::MouseEnter() {
  if (FBtnEnabled && !FPressed) {
    FState = ibsOver;
    ShowFrame(FState);
  }
  TImage::MouseEnter();
}

void TImgBtn::MouseLeave() {
  // During a press the down picture stays, even when the pointer leaves the button.
  if (FBtnEnabled && !FPressed) {
    FState = ibsUp;
    ShowFrame(FState);
  }
  TImage::MouseLeave();
}

void TImgBtn::OnTimer() {
  if (!FFramesReady) {
    // Set before the cutting, so a tick that arrives during it does not start it again.
    FFramesReady = true;
    CutAllFrames();
  }
  ShowFrame(FState);
  FFrame = (FFrame + 1) % FFramesCount;
}

void TImgBtn::OnChange(TPicture* sender) {
  if (sender == &FOverPict)
    preprocess(sender, FOverFrames);
  else if (sender == &FDownPict)
    preprocess(sender, FDownFrames);
  else if (sender == &FUpPict)
    preprocess(sender, FUpFrames);
  else if (sender == &FDisPict)
    preprocess(sender, FDisFrames);
  else
    throw platform::Exception(std::string("Invalid picture!"));
}

void TImgBtn::CutAllFrames() {
  preprocess(&FOverPict, FOverFrames);
  preprocess(&FDownPict, FDownFrames);
  preprocess(&FUpPict, FUpFrames);
  preprocess(&FDisPict, FDisFrames);
}

void TImgBtn::ShowFrame(TImgBtnState state) {
  const FrameList& frames = Frames(state);
  // An empty or too short list falls through to the state's whole picture.
  if (!frames.empty() && FFrame < frames.size()) {
    Picture()->Assign(frames[FFrame].get());
    return;
  }
  switch (state) {
    case ibsDisabled:
      Picture()->Assign(&FDisPict);
      break;
    case ibsDown:
      Picture()->Assign(&FDownPict);
      break;
    case ibsOver:
      Picture()->Assign(&FOverPict);
      break;
    case ibsUp:
      Picture()->Assign(&FUpPict);
      break;
  }
}

void TImgBtn::preprocess(const TPicture* picture, FrameList& frames) {
  frames.clear();
  if (!picture) return;
  // A picture of exactly the button's size is not a strip; its list stays empty and ShowFrame uses
  // it whole.
  if (picture->Width() == Width() && picture->Height() == Height()) return;
  const TPngImage* png = picture->Png();
  if (!png) return;

  const int width = Width();
  const int height = Height();
  // The product is taken in 64 bits, so a large frame count cannot wrap round to a matching
  // height.
  if (png->Width() != width ||
      static_cast<int64_t>(png->Height()) != static_cast<int64_t>(height) * FFramesCount) {
    platform::MessageBox(platform::Format("Wymiarowości się nie zgadzają w \"%1\".", Name()),
                         SizeMismatchCaption(*png, width, height, FFramesCount),
                         platform::MessageIcon::None);
    return;
  }

  // The one buffer runs through all the blocks, so their order matters: frame 2 is block 0 XOR
  // block 1 XOR block 2.
  TPngImage frame = png->Cropped(height);
  for (unsigned k = 0; k < FFramesCount; ++k) {
    if (k > 0) XorBlockInto(frame.Surface(), png->Surface(), static_cast<int>(k));
    auto picture_k = std::make_unique<TPicture>();
    picture_k->Assign(frame);
    frames.push_back(std::move(picture_k));
  }
}

}  // namespace skin
