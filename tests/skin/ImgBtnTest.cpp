// The image button: state machine, frame strips, the size-mismatch message and the frame counter.
#include <gtest/gtest.h>

#include "SkinImages.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "skin/ImgBtn.h"

using platform::TMouseButton;
using platform::TPicture;
using skin::TImgBtn;
using skintest::Argb;
using skintest::Png;
using skintest::Solid;

namespace {

// The colour of pixel (0, 0) of the shown picture tells which picture or frame it is.
uint32_t Shown(const TImgBtn& button) {
  // Picture() is called through a cast because the parameter is const; nothing is changed here. An
  // empty picture reads as 0, a value none of the test colours has.
  const TPicture* picture = const_cast<TImgBtn&>(button).Picture();
  return picture->Empty() ? 0 : picture->Png()->Surface().At(0, 0);
}

void SetPicture(TPicture& picture, const platform::Pixels& pixels) {
  picture.Assign(Png(pixels));
}

// A strip of solid frames of the given colours, XOR-coded: block 0 is the first colour, block k
// the colour bytes of colour k XOR those of colour k - 1 (opaque).
platform::Pixels SolidStrip(int width, int height, const std::vector<uint32_t>& colours) {
  // The frames are stacked top to bottom, so three colours at 4x2 make a 4x6 strip.
  platform::Pixels strip(width, height * static_cast<int>(colours.size()), 0, true);
  for (size_t k = 0; k < colours.size(); ++k) {
    // Alpha is masked out of the XOR and set again, because two opaque pixels would XOR to alpha
    // 0. Red FF0000 followed by green 00FF00 gives FFFF00, stored as 0xFFFFFF00.
    const uint32_t block =
        k == 0 ? colours[0] : ((colours[k] ^ colours[k - 1]) & 0x00FFFFFFu) | 0xFF000000u;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) strip.At(x, static_cast<int>(k) * height + y) = block;
  }
  return strip;
}

constexpr uint32_t kUp = Argb(10, 200, 10);
constexpr uint32_t kOver = Argb(200, 200, 10);
constexpr uint32_t kDown = Argb(200, 10, 10);
constexpr uint32_t kDis = Argb(90, 90, 90);

// Starts each test with four one-frame pictures in different colours, so the colour on show tells
// which state's picture was chosen.
class Button : public ::testing::Test {
 protected:
  void SetUp() override {
    button.SetName(std::string("StartBtn"));
    // The bounds come before the pictures: a picture is checked against them when it is assigned,
    // and one that doesn't fit adds a message to boxes.
    button.SetBounds(346, 549, 158, 36);
    SetPicture(*button.UpPict(), Solid(158, 36, kUp));
    SetPicture(*button.OverPict(), Solid(158, 36, kOver));
    SetPicture(*button.DownPict(), Solid(158, 36, kDown));
    SetPicture(*button.DisPict(), Solid(158, 36, kDis));
  }

  // Declared before the button so that it exists first and is destroyed last, and collects
  // whatever messages the button raises in between.
  platform::MessageBoxRecorder boxes;
  TImgBtn button;
};

enum class Event { Enable, Disable, LeftDown, RightDown, LeftUp, RightUp, Enter, Leave, Tick };

// One row: the starting condition, a single event, and what must hold afterwards.
struct Transition {
  const char* name;
  bool enabled;
  bool pressed;
  bool over;  // start in the over state
  Event event;
  skin::TImgBtnState state;
  bool pressedAfter;
  uint32_t shown;  // 0: unchanged
};

// Only the left button moves the state, but a release of either button clears the pressed flag.
// That is why RightUpClearsPressedOnly ends in ibsDown with pressed false. Disabling leaves the
// flag set, so a row can be disabled and pressed at once.
const Transition kTransitions[] = {
    {"EnableShowsUp", false, false, false, Event::Enable, skin::ibsUp, false, kUp},
    {"DisableShowsDisabled", true, false, false, Event::Disable, skin::ibsDisabled, false, kDis},
    {"DisableKeepsPressed", true, true, false, Event::Disable, skin::ibsDisabled, true, kDis},
    {"LeftDownPresses", true, false, true, Event::LeftDown, skin::ibsDown, true, kDown},
    {"RightDownChangesNothing", true, false, true, Event::RightDown, skin::ibsOver, false, 0},
    {"LeftDownWhileDisabled", false, false, false, Event::LeftDown, skin::ibsDisabled, false, 0},
    {"LeftUpReturnsToUp", true, true, false, Event::LeftUp, skin::ibsUp, false, kUp},
    {"RightUpClearsPressedOnly", true, true, false, Event::RightUp, skin::ibsDown, false, 0},
    {"LeftUpWhileDisabledClearsPressed", false, true, false, Event::LeftUp, skin::ibsDisabled,
     false, 0},
    {"EnterShowsOver", true, false, false, Event::Enter, skin::ibsOver, false, kOver},
    {"EnterWhilePressed", true, true, false, Event::Enter, skin::ibsDown, true, 0},
    {"EnterWhileDisabled", false, false, false, Event::Enter, skin::ibsDisabled, false, 0},
    {"LeaveShowsUp", true, false, true, Event::Leave, skin::ibsUp, false, kUp},
    {"LeaveWhilePressedKeepsDown", true, true, false, Event::Leave, skin::ibsDown, true, 0},
    {"LeaveWhileDisabled", false, false, false, Event::Leave, skin::ibsDisabled, false, 0},
    {"TickShowsTheState", true, false, true, Event::Tick, skin::ibsOver, false, kOver},
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const Transition& t, std::ostream* out) {
  *out << t.name;
}

class ButtonTransition : public Button, public ::testing::WithParamInterface<Transition> {};

TEST_P(ButtonTransition, FollowsTheTable) {
  const Transition& t = GetParam();
  // The order matters. A disabled button ignores entering and pressing, so it is enabled first,
  // brought into the over or down state, and disabled last.
  button.SetEnabled(true);
  if (t.over) button.MouseEnter();
  if (t.pressed) button.MouseDown(TMouseButton::mbLeft, 1, 1);
  if (!t.enabled) button.SetEnabled(false);
  // Taken after the setup and before the event, as the reference for rows whose shown is 0.
  const uint32_t before = Shown(button);

  switch (t.event) {
    case Event::Enable:
      button.SetEnabled(true);
      break;
    case Event::Disable:
      button.SetEnabled(false);
      break;
    case Event::LeftDown:
      button.MouseDown(TMouseButton::mbLeft, 1, 1);
      break;
    case Event::RightDown:
      button.MouseDown(TMouseButton::mbRight, 1, 1);
      break;
    case Event::LeftUp:
      button.MouseUp(TMouseButton::mbLeft, 1, 1);
      break;
    case Event::RightUp:
      button.MouseUp(TMouseButton::mbRight, 1, 1);
      break;
    case Event::Enter:
      button.MouseEnter();
      break;
    case Event::Leave:
      button.MouseLeave();
      break;
    case Event::Tick:
      button.OnTimer();
      break;
  }

  EXPECT_EQ(button.State(), t.state);
  EXPECT_EQ(button.Pressed(), t.pressedAfter);
  // Enable and Disable decide the result themselves; after other events the starting value must
  // remain.
  const bool enabledAfter = t.event == Event::Enable || (t.event != Event::Disable && t.enabled);
  EXPECT_EQ(button.Enabled(), enabledAfter);
  EXPECT_EQ(Shown(button), t.shown ? t.shown : before);
}

INSTANTIATE_TEST_SUITE_P(ImgBtn, ButtonTransition, ::testing::ValuesIn(kTransitions),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Button, MouseEventsStillReachTheFormsHandlers) {
  int downs = 0, ups = 0, clicks = 0;
  button.OnMouseDown = [&](platform::TControl*, TMouseButton, int, int) { ++downs; };
  button.OnMouseUp = [&](platform::TControl*, TMouseButton, int, int) { ++ups; };
  button.OnClick = [&](platform::TControl*) { ++clicks; };
  button.MouseDown(TMouseButton::mbLeft, 3, 4);
  button.MouseUp(TMouseButton::mbLeft, 3, 4);
  // Click() is called separately because the press and release above don't raise OnClick: the
  // count would be 2 if they did.
  button.Click();
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Button, AStripOfTheWrongSizeIsShownWholeAfterAMessageFromEachCut) {
  // 48 frames of 36 rows need a strip of 1728 rows, so 1700 rows can't be cut. The message gives
  // the actual size first, then the expected one.
  button.SetFramesCount(48);
  TPicture wrong;
  SetPicture(wrong, Solid(158, 1700, kOver));
  button.SetUpPict(&wrong);

  const platform::MessageRecord expected{
      platform::ValidUtf8("Wymiarowości się nie zgadzają w \"StartBtn\"."),
      std::string("158x1700; 158x1728"), platform::MessageIcon::None};
  // Both records name 158x1700, so both come from SetUpPict. The fixture's 158x36 pictures don't
  // fit 48 frames either, but changing the count alone reports nothing.
  EXPECT_EQ(boxes.Records(), (std::vector{expected, expected}));
  EXPECT_TRUE(button.Frames(skin::ibsUp).empty());
  button.SetEnabled(true);
  EXPECT_EQ(button.Picture()->Height(), 1700);
}

TEST_F(Button, APictureOfAnotherKindAndWrongSizeIsShownWholeSilently) {
  button.SetFramesCount(48);
  // The same wrong size as in the test above, but as a bitmap instead of a PNG, which must raise
  // no message.
  platform::TBitmap bitmap;
  bitmap.SetSize(158, 1700);
  TPicture picture;
  picture.Assign(bitmap);
  button.SetUpPict(&picture);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_TRUE(button.Frames(skin::ibsUp).empty());
}

TEST_F(Button, FramesPlayInOrderAndTheCounterWraps) {
  const std::vector<uint32_t> colours{Argb(255, 0, 0), Argb(0, 255, 0), Argb(0, 0, 255)};
  // Size and frame count are set before the strip is assigned, so the 4x6 picture already matches
  // three frames of 4x2 when it is cut.
  button.SetBounds(0, 0, 4, 2);
  button.SetFramesCount(3);
  SetPicture(*button.UpPict(), SolidStrip(4, 2, colours));
  button.SetEnabled(true);
  // The whole picture first, then frames from the next tick on.
  EXPECT_EQ(button.Picture()->Height(), 6);
  std::vector<uint32_t> shown;
  // Four ticks for three frames show the wrap. Each tick shows the frame at the counter and then
  // advances it: 0, 1, 2, 0.
  for (int i = 0; i < 4; ++i) {
    button.OnTimer();
    shown.push_back(Shown(button));
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{colours[0], colours[1], colours[2], colours[0]}));
  // The counter holds the frame for the next tick, so after frame 0 was shown again it stands at
  // 1.
  EXPECT_EQ(button.Frame(), 1u);
}

TEST_F(Button, ZeroFramesStoresOneAndRestartsTheCounter) {
  button.SetFramesCount(3);
  // The counter advances although the fixture's pictures are not three-frame strips.
  button.OnTimer();
  ASSERT_EQ(button.Frame(), 1u);
  button.SetFramesCount(0);
  EXPECT_EQ(button.FramesCount(), 1u);
  EXPECT_EQ(button.Frame(), 0u);
  // With a single frame the counter wraps at once, so it stays at 0 after a tick.
  button.OnTimer();
  EXPECT_EQ(button.Frame(), 0u);
}

TEST_F(Button, TheFirstTickAfterANewFrameCountCutsAgain) {
  const std::vector<uint32_t> colours{Argb(255, 0, 0), Argb(0, 255, 0)};
  // The fixture's 158x36 pictures would not fit the new 4x2 bounds and could add messages of their
  // own, which would spoil the counts below.
  for (TPicture* picture : {button.UpPict(), button.DownPict(), button.DisPict()}) picture->Clear();
  button.SetBounds(0, 0, 4, 2);
  // The frame count is still one here, so this 4x4 strip fails its first cut and leaves the single
  // message.
  SetPicture(*button.OverPict(), SolidStrip(4, 2, colours));
  ASSERT_EQ(boxes.Records().size(), 1u);  // one frame of 4x2 expected, 4x4 given
  // Setting the count doesn't cut the strip, which is why the button still shows all 4 rows after
  // MouseEnter. The first tick cuts it and shows frame 0, the second shows frame 1, and no further
  // message appears.
  button.SetFramesCount(2);
  button.SetEnabled(true);
  button.MouseEnter();
  EXPECT_EQ(button.Picture()->Height(), 4);  // the whole strip
  button.OnTimer();
  EXPECT_EQ(button.Frames(skin::ibsOver).size(), 2u);
  button.OnTimer();
  EXPECT_EQ(Shown(button), colours[1]);
  EXPECT_EQ(boxes.Records().size(), 1u);
}

TEST_F(Button, AForeignPictureIsRejected) {
  TPicture stranger;
  try {
    // The button accepts change notices only for its own pictures; this one belongs to none of its
    // states.
    button.OnChange(&stranger);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), std::string("Invalid picture!"));
  }
}

}  // namespace
