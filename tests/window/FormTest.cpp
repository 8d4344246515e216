// The two windows as start-up leaves them: the form data, the background window's picture, the
// foreground window's region and drag mask, hit testing and the following of moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "WindowRig.h"
#include "form/Premultiply.h"
#include "platform/Exception.h"
#include "platform/QtPixels.h"
#include "skin/PngPack.h"
#include "window/FormData.h"

namespace {

using form::HtCaption;
using form::HtClient;
using form::HtNowhere;
using form::TMessage;
using platform::TControl;
using windowtest::Window;

struct ControlRow {
  const char* name;
  int left, top, width, height;
  bool visible, enabled;
  int tag;
};

// Every control of the form data, in creation order, as the first update run leaves it: the two
// large buttons enabled, the size and speed labels hidden (the form data shows them).
const ControlRow kControlTable[] = {
    {"background", 0, 0, 849, 645, true, true, 0},
    {"file_progress", 94, 468, 661, 18, true, true, 1},
    {"CloseBtn", 778, 150, 9, 9, true, true, 0},
    {"total_progress", 94, 500, 661, 18, true, true, 1},
    {"MinBtn", 760, 149, 9, 9, true, true, 0},
    {"ForumBtn", 719, 8, 47, 33, false, false, 0},
    {"FbBtn", 703, 545, 15, 16, true, true, 0},
    {"downloadStatus", 601, 487, 155, 12, false, true, 1},
    {"StartBtn", 346, 549, 158, 36, true, true, 0},
    {"FullCheckBtn", 634, 518, 121, 16, true, true, 0},
    {"lblStatus", 94, 515, 542, 17, true, true, 1},
    {"engBtn", 772, 53, 19, 12, false, false, 0},
    {"secondlangBtn", 772, 35, 19, 12, false, false, 100},
    {"speedStatus", 631, 455, 125, 12, false, true, 1},
    {"fileProgress", 94, 451, 120, 17, true, true, 1},
    {"totalProgress", 94, 483, 120, 17, true, true, 1},
    {"WebsiteBtn", 665, 543, 19, 18, true, true, 0},
    {"AccountBtn", 674, 588, 18, 18, false, false, 0},
    {"DiscordBtn", 737, 543, 18, 18, true, true, 0},
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Window>();
    ASSERT_TRUE(window_->WaitForRunEnd());
  }
  void TearDown() override { window_.reset(); }

  window::TMainForm& bg() { return window_->Background(); }
  window::TMainForm& fg() { return window_->Foreground(); }

  // Hit test at form coordinates (x, y) of `form`.
  TMessage HitTest(window::TMainForm& form, int x, int y) {
    TMessage message{form::WmNcHitTest, 0, form::PointToLParam(form.x() + x, form.y() + y), 0};
    form.Dispatch(message);
    return message;
  }

  std::unique_ptr<Window> window_;
};

TEST_F(Forms, TheForegroundHoldsEveryControlOfTheFormDataInCreationOrder) {
  const auto controls = fg().Controls();
  ASSERT_EQ(controls.size(), std::size(kControlTable));
  for (size_t i = 0; i < controls.size(); ++i) {
    const ControlRow& row = kControlTable[i];
    const TControl& c = *controls[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(c.Name(), row.name);
    EXPECT_EQ(QRect(c.Left(), c.Top(), c.Width(), c.Height()),
              QRect(row.left, row.top, row.width, row.height));
    EXPECT_EQ(c.Visible(), row.visible);
    EXPECT_EQ(c.Enabled(), row.enabled);
    // lblStatus's Tag is the status code the update run last set.
    if (c.Name() != "lblStatus") {
      EXPECT_EQ(c.Tag(), row.tag);
    }
  }
  EXPECT_EQ(fg().Panel1->geometry(), QRect(772, 8, 752, 21));
  EXPECT_FALSE(fg().Panel1->isVisible());
  EXPECT_EQ(fg().size(), QSize(849, 645));
  EXPECT_EQ(fg().windowTitle(), QStringLiteral("Duskhollow Games"));
  EXPECT_EQ(fg().file_progress->PeakOffsetX(), -1);
  EXPECT_EQ(fg().StartBtn->FramesCount(), 48u);
  EXPECT_EQ(fg().StartBtn->Interval(), 30u);
}

TEST_F(Forms, LabelsCarryTheirFontsColoursAndAlignment) {
  struct LabelRow {
    platform::TLabel* label;
    int height;
    unsigned colour;
    platform::TAlignment alignment;
  };
  const LabelRow rows[] = {
      {fg().downloadStatus, -11, 0x887E68, platform::TAlignment::RightJustify},
      {fg().lblStatus, -15, 0x887E68, platform::TAlignment::LeftJustify},
      {fg().speedStatus, -11, 0x887E68, platform::TAlignment::RightJustify},
      {fg().fileProgress, -15, 0xCCC3A8, platform::TAlignment::LeftJustify},
      {fg().totalProgress, -15, 0xCCC3A8, platform::TAlignment::LeftJustify},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label->Name());
    EXPECT_EQ(row.label->Font().Height, row.height);
    EXPECT_EQ(row.label->Font().Color, row.colour);
    EXPECT_EQ(row.label->Alignment(), row.alignment);
    // The face that the catalog's font entry names, registered from the launcher's resource.
    EXPECT_EQ(row.label->Font().Name, "Caladea");
  }
  // A label draws its caption in its colour.
  fg().lblStatus->SetCaption("WWWWWWWW");
  const QImage picture = fg().Render();
  bool coloured = false;
  for (int y = 515; y < 532 && !coloured; ++y)
    for (int x = 94; x < 200 && !coloured; ++x)
      coloured = QColor(picture.pixel(x, y)) == QColor(136, 126, 104);
  EXPECT_TRUE(coloured);
}

TEST_F(Forms, TheFormPicturesComeFromTheLaunchersResources) {
  const platform::TPngImage up = window::FormPicture("CloseBtn.UpPict");
  ASSERT_NE(fg().CloseBtn->UpPict()->Png(), nullptr);
  EXPECT_EQ(fg().CloseBtn->UpPict()->Png()->Surface(), up.Surface());
  EXPECT_EQ(fg().CloseBtn->Picture()->Png()->Surface(), up.Surface());
  EXPECT_THROW(window::FormPicture("NoSuchBtn.UpPict"), platform::Exception);
}

TEST_F(Forms, TheBackgroundWindowShowsThePremultipliedPictureAndKeepsNoControls) {
  skin::TPngPack pack(1);
  platform::TPngImage picture;
  pack.GetImage(-1, &picture);
  EXPECT_TRUE(bg().Controls().empty());
  EXPECT_EQ(bg().Panel1, nullptr);
  EXPECT_EQ(bg().size(), QSize(picture.Width(), picture.Height()));
  EXPECT_EQ(bg().LayeredPicture(), platform::ToQImage(form::PremultiplyPicture(picture.Surface())));
  EXPECT_TRUE(bg().testAttribute(Qt::WA_TranslucentBackground));
  // Fully transparent pixels of the picture take no clicks.
  const QImage image = platform::ToQImage(picture.Surface());
  for (const QPoint p : {QPoint(0, 0), QPoint(424, 322)})
    EXPECT_EQ(bg().mask().contains(p), qAlpha(image.pixel(p)) != 0) << p.x() << "," << p.y();
}

TEST_F(Forms, TheRegionIsTheVisibleControlsWhereTheyDrawSomething) {
  const QRegion region = fg().mask();
  // Every visible control's rectangle except the background.
  EXPECT_TRUE(region.contains(QPoint(95, 469)));   // file_progress
  EXPECT_TRUE(region.contains(QPoint(95, 516)));   // lblStatus
  EXPECT_TRUE(region.contains(QPoint(425, 567)));  // StartBtn
  // Nowhere else: the background alone, the hidden buttons and the hidden news panel.
  EXPECT_FALSE(region.contains(QPoint(40, 40)));
  EXPECT_FALSE(region.contains(QPoint(720, 35)));   // ForumBtn
  EXPECT_FALSE(region.contains(QPoint(675, 590)));  // AccountBtn
  EXPECT_FALSE(region.contains(QPoint(773, 40)));   // secondlangBtn
  EXPECT_FALSE(region.contains(QPoint(773, 9)));    // Panel1, no page loaded
  // The start button's picture is a strip of frames: nothing below the button joins the region.
  EXPECT_FALSE(region.contains(QPoint(400, 600)));
  // No pixel that the player sees through (the form colour, keyed out) takes the mouse.
  const QImage drawn = fg().Render();
  for (const QRect& r : region)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        ASSERT_NE(qAlpha(drawn.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(Forms, SmallButtonsTakeClicksOnTheirWholeArea) {
  // Each picture is a plate: no pixel of a button is cut out of the region, so a press just off
  // the glyph still presses the button instead of dragging the window.
  const QRegion region = fg().mask();
  for (skin::TImgBtn* button :
       {fg().CloseBtn, fg().MinBtn, fg().FbBtn, fg().WebsiteBtn, fg().DiscordBtn}) {
    SCOPED_TRACE(button->Name());
    const QRect bounds(button->Left(), button->Top(), button->Width(), button->Height());
    EXPECT_EQ(region.intersected(bounds), QRegion(bounds));
  }
}

TEST_F(Forms, TheDragMaskIsWhiteOverTheBarsAndTheFiveLabels) {
  const platform::TBitmap& mask = fg().HitMask;
  ASSERT_EQ(mask.Width(), 849);
  ASSERT_EQ(mask.Height(), 645);
  ASSERT_EQ(mask.PixelFormat(), platform::TPixelFormat::pf8bit);
  QRegion white;
  for (const char* name : {"file_progress", "total_progress", "downloadStatus", "lblStatus",
                           "speedStatus", "fileProgress", "totalProgress"}) {
    for (const TControl* c : fg().Controls())
      if (c->Name() == name) white += QRect(c->Left(), c->Top(), c->Width(), c->Height());
  }
  // A grey mask holds its grey value in every colour byte, opaque.
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) {
      const uint32_t value = mask.Surface().At(x, y);
      ASSERT_EQ(value, white.contains(QPoint(x, y)) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

struct HitCase {
  const char* name;
  bool foreground;
  QPoint point;  // form coordinates
  bool disabled;
  intptr_t result;
  bool dragActive;
};

TEST_F(Forms, HitTestingTellsDragAreasFromButtons) {
  const HitCase cases[] = {
      {"background window, open picture", false, {40, 40}, false, HtCaption, false},
      {"background window under a button", false, {780, 152}, false, HtCaption, false},
      {"status label", true, {100, 520}, false, HtCaption, true},
      {"file bar", true, {300, 475}, false, HtCaption, true},
      {"close button", true, {782, 154}, false, HtClient, false},
      {"start button", true, {400, 560}, false, HtClient, false},
      {"disabled foreground window", true, {100, 520}, true, HtNowhere, false},
      {"disabled background window", false, {40, 40}, true, HtNowhere, false},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    window::TMainForm& form = c.foreground ? fg() : bg();
    window::DragActive = !c.dragActive;  // so a change shows
    if (c.disabled) {
      window::DragActive = false;
      form.setEnabled(false);
    }
    EXPECT_EQ(HitTest(form, c.point.x(), c.point.y()).Result, c.result);
    EXPECT_EQ(window::DragActive, c.dragActive);
    form.setEnabled(true);
  }
}

struct MoveCase {
  const char* name;
  bool foregroundMoves;  // which window reports its move
  bool dragActive;
  bool disabled;
  bool partnerFollows;
};

TEST_F(Forms, AMovedWindowTakesItsPartnerAlongUnlessItIsAnEcho) {
  const MoveCase cases[] = {
      {"background dragged", false, false, false, true},
      {"foreground dragged by a label", true, true, false, true},
      {"foreground moved by the background (no echo)", true, false, false, false},
      {"disabled background", false, false, true, false},
      {"disabled foreground", true, true, true, false},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    window::TMainForm& mover = c.foregroundMoves ? fg() : bg();
    window::TMainForm& partner = c.foregroundMoves ? bg() : fg();
    // Placed as a partner would place them, so neither placement is reported as a move.
    partner.SetWindowPos(10, 20);
    mover.SetWindowPos(300, 200);
    ASSERT_TRUE(windowtest::WaitUntil(
        [&] { return mover.pos() == QPoint(300, 200) && partner.pos() == QPoint(10, 20); }));
    window::DragActive = c.dragActive;
    mover.setEnabled(!c.disabled);
    TMessage move{form::WmMove, 0, form::PointToLParam(300, 200), 0};
    mover.Dispatch(move);
    windowtest::WaitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(partner.pos(), c.partnerFollows ? QPoint(300, 200) : QPoint(10, 20));
    mover.setEnabled(true);
  }
}

TEST_F(Forms, APressOnAButtonClicksItAndAPressOnALabelDoesNot) {
  auto click = [&](QPoint p) {
    const QPointF local(p);
    const QPointF global = fg().mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&fg(), &press);
    QApplication::sendEvent(&fg(), &release);
  };
  click({674, 551});  // WebsiteBtn
  ASSERT_EQ(window_->openedLinks.size(), 1u);
  EXPECT_EQ(window_->openedLinks[0], "https://duskhollow.example/");
  EXPECT_FALSE(window::DragActive);
  click({100, 520});  // lblStatus: a drag, no click
  EXPECT_TRUE(window::DragActive);
  EXPECT_EQ(window_->openedLinks.size(), 1u);
}

TEST_F(Forms, TheStartButtonsAnimationTicksOnAQtTimer) {
  EXPECT_TRUE(fg().StartBtn->Timer().Active());
  const unsigned first = fg().StartBtn->Frame();
  EXPECT_TRUE(windowtest::WaitUntil([&] { return fg().StartBtn->Frame() != first; }));
}

TEST_F(Forms, WithoutASessionBusThereIsNoTaskbar) {
  EXPECT_EQ(fg().Taskbar, nullptr);
  EXPECT_EQ(bg().Taskbar, nullptr);
}

}  // namespace
