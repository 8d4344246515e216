// The shared form's decisions, made against a window of the test's own that records what the form
// asks of it: the hit test and the move of the two layers, minimising, the link buttons and the
// news panel's three events. The windows' own tests drive the same logic through real windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form/FormData.h"
#include "form/LauncherForm.h"
#include "platform/MessageBox.h"

namespace form {

// A window library defines these; the tests replace OpenLink and EndApplication instead.
void OpenWithDesktop(const std::string& address) {
  // A call that gets here has gone past the replaced OpenLink, so the test fails instead of the
  // link being silently dropped.
  ADD_FAILURE() << "the desktop was asked to open " << address;
}
void QuitEventLoop() {
  ADD_FAILURE() << "the event loop was ended";
}

}  // namespace form

namespace {

using form::TMessage;
using platform::TRect;

// Placed away from the screen's origin, so that mixing up screen coordinates and the form's own
// changes a result.
constexpr TRect kScreenPlace{100, 50, 100 + 849, 50 + 645};

// A form whose window is a few recorded values. Its only control is a label at (10, 10) 100 x 20
// that drags the window.
class RecordingForm final : public platform::TControlOwner, public form::TLauncherForm {
 public:
  // The label needs its bounds and tag before BuildDragMask runs: the mask is made from the
  // controls as they stand then, and ControlChanged below does nothing to refresh it.
  explicit RecordingForm(bool isBackground)
      : TLauncherForm(static_cast<TControlOwner&>(*this)), isBackground_(isBackground) {
    lblStatus = AddControl<platform::TLabel>("lblStatus");
    lblStatus->SetBounds(10, 10, 100, 20);
    // Without a tag the label would be left out of the mask, and no point of the foreground would
    // drag.
    lblStatus->SetTag(1);
    form::BuildDragMask(HitMask, form::kFormWidth, form::kFormHeight, Controls());
  }

  RecordingForm* partner = nullptr;
  bool enabled = true;
  // Empty stands for a form that has no window yet.
  std::optional<TRect> place = kScreenPlace;
  std::vector<std::pair<int, int>> movedTo;
  int minimised = 0;
  bool hasBrowser = false;
  int panelShown = 0;
  std::string browserAddress = "https://duskhollow.example/news";

  bool IsBackground() const override { return isBackground_; }
  TLauncherForm* Partner() const override { return partner; }
  void ControlChanged(platform::TControl&) override {}

 protected:
  void CreateShortcut(const std::string&) override {}
  void ShowLayeredPicture(const platform::Pixels&) override {}
  void RegisterFonts() override {}
  void SetWindowRegion(const form::Region&) override {}
  void FitRegionToDrawing() override {}
  std::unique_ptr<form::TaskbarProgress> CreateTaskbar() override { return nullptr; }
  void CreateNewsPanel() override {}
  bool HasNewsBrowser() const override { return hasBrowser; }
  void ShowNewsPanel() override { ++panelShown; }
  std::string NewsBrowserAddress() const override { return browserAddress; }
  void SetLabelsReading(bool) override {}
  void MinimizeWindow() override { ++minimised; }
  bool WindowEnabled() const override { return enabled; }
  std::optional<TRect> WindowRect() const override { return place; }
  // Only records the call: place stays as it is and no move message follows, so moving one layer
  // cannot set off the other by itself.
  void MoveWindowTo(int left, int top) override { movedTo.emplace_back(left, top); }
  void ShowForm() override {}

 private:
  bool isBackground_;
};

// Joins a background and a foreground form as partners and catches what would leave the process:
// links go into links_, message boxes into boxes_. GoogleTest builds a new fixture for each test,
// so these records start empty, but OpenLink and DragActive outlive it and are therefore set in
// the constructor.
class LauncherForm : public ::testing::Test {
 protected:
  LauncherForm() {
    background_.partner = &foreground_;
    foreground_.partner = &background_;
    // The lambda captures this fixture, so the destructor has to put the earlier handler back; a
    // link opened later would otherwise write to a links_ that is gone.
    previousOpen_ = std::exchange(form::TLauncherForm::OpenLink,
                                  [this](const std::string& link) { links_.push_back(link); });
    form::DragActive = false;
  }
  ~LauncherForm() override { form::TLauncherForm::OpenLink = previousOpen_; }

  // A hit test at (x, y) of a placed form's own coordinates.
  static TMessage HitTest(int x, int y) {
    // The message carries screen coordinates: (20, 15) on the form goes out as (120, 65).
    return {form::WmNcHitTest, 0, form::PointToLParam(kScreenPlace.Left + x, kScreenPlace.Top + y),
            0};
  }

  RecordingForm background_{true};
  RecordingForm foreground_{false};
  std::vector<std::string> links_;
  platform::MessageBoxRecorder boxes_;
  std::function<void(const std::string&)> previousOpen_;
};

TEST_F(LauncherForm, AHitTestDragsTheBackgroundEverywhereAndTheForegroundOnItsDragAreas) {
  // The label covers x 10 to 109 and y 10 to 29, so (20, 15) lies on it and (110, 15) is the first
  // column past its right edge.
  const struct {
    const char* name;
    bool foreground;
    int x, y;
    bool enabled;
    bool placed;
    bool answered;
    bool dragActive;
  } cases[] = {
      {"background", false, 300, 300, true, true, true, false},
      {"foreground's label", true, 20, 15, true, true, true, true},
      {"foreground beside the label", true, 300, 300, true, true, false, false},
      {"foreground just past the label", true, 110, 15, true, true, false, false},
      {"disabled foreground", true, 20, 15, false, true, false, false},
      {"disabled background", false, 300, 300, false, true, false, false},
      {"foreground without a window yet", true, 20, 15, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm& form = c.foreground ? foreground_ : background_;
    form.enabled = c.enabled;
    form.place = c.placed ? std::optional<TRect>(kScreenPlace) : std::nullopt;
    form::DragActive = !c.dragActive;  // so that a test that leaves it alone shows
    // These rows start from the expected value instead: with the form disabled or without a
    // window, the flag only has to come out as it went in.
    if (!c.enabled || !c.placed) form::DragActive = c.dragActive;
    TMessage message = HitTest(c.x, c.y);
    EXPECT_EQ(form.HandleMessage(message), c.answered);
    // HtCaption makes the system treat the point as a title bar, which is what lets the user drag
    // the window by it.
    EXPECT_EQ(message.Result, c.answered ? form::HtCaption : form::HtNowhere);
    EXPECT_EQ(form::DragActive, c.dragActive);
    // The two forms are shared by all rows, so each row puts back what it changed.
    form.enabled = true;
    form.place = kScreenPlace;
  }
}

TEST_F(LauncherForm, AMovedLayerTakesItsPartnerAlongOnlyWhenItWasDragged) {
  // The flag matters for the foreground only. The background takes its partner along even with the
  // flag false, while a foreground that was merely placed by the background must not send a move
  // back, or the two layers would keep answering each other.
  const struct {
    const char* name;
    bool foregroundMoves;
    bool dragActive;
    bool enabled;
    bool follows;
  } cases[] = {
      {"background moved", false, false, true, true},
      {"foreground dragged by its label", true, true, true, true},
      {"foreground placed by the background", true, false, true, false},
      {"disabled background", false, false, false, false},
      {"disabled foreground", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingForm& mover = c.foregroundMoves ? foreground_ : background_;
    RecordingForm& partner = c.foregroundMoves ? background_ : foreground_;
    partner.movedTo.clear();
    mover.movedTo.clear();
    mover.enabled = c.enabled;
    form::DragActive = c.dragActive;
    // The message holds no coordinates, so the corner (100, 50) expected below can only come from
    // WindowRect.
    TMessage move{form::WmMove, 0, 0, 0};
    EXPECT_FALSE(mover.HandleMessage(move)) << "the window's own move handling goes on";
    const std::vector<std::pair<int, int>> expected =
        c.follows ? std::vector<std::pair<int, int>>{{kScreenPlace.Left, kScreenPlace.Top}}
                  : std::vector<std::pair<int, int>>{};
    EXPECT_EQ(partner.movedTo, expected);
    EXPECT_TRUE(mover.movedTo.empty());
    mover.enabled = true;
  }
}

TEST_F(LauncherForm, AMoveWithoutAPartnerOrAWindowMovesNothing) {
  foreground_.partner = nullptr;
  form::DragActive = true;
  // The flag is set and the window has a place, so only the missing partner stops this move.
  foreground_.WMMove();
  background_.place.reset();
  // The background still has its partner here, but without a window rectangle there is no corner
  // to send it to.
  background_.WMMove();
  EXPECT_TRUE(background_.movedTo.empty());
  EXPECT_TRUE(foreground_.movedTo.empty());
}

TEST_F(LauncherForm, MinimiseFromEitherLayerMinimisesTheBackground) {
  foreground_.MinBtnClick(nullptr);
  background_.MinBtnClick(nullptr);
  // One click on each layer, both counted by the background: the foreground reaches it through its
  // partner.
  EXPECT_EQ(background_.minimised, 2);
  EXPECT_EQ(foreground_.minimised, 0);
  background_.partner = foreground_.partner = nullptr;
  foreground_.MinBtnClick(nullptr);
  EXPECT_EQ(background_.minimised, 2) << "no background, nothing to minimise";
}

TEST_F(LauncherForm, TheNewsPanelShowsOnceACompletePageHasLoadedIntoABrowser) {
  // Each of the first two rows withholds one of the two conditions, so neither a complete document
  // nor a browser is enough alone.
  const struct {
    const char* name;
    bool hasBrowser;
    bool complete;
    bool loaded;
  } cases[] = {
      {"a frame of the page", true, false, false},
      {"no browser", false, true, false},
      {"the whole page", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each row keeps NewsLoaded and the panel count of one row out of the next.
    RecordingForm form(false);
    form.hasBrowser = c.hasBrowser;
    form.NewsDocumentComplete(c.complete);
    EXPECT_EQ(form.NewsLoaded, c.loaded);
    EXPECT_EQ(form.panelShown, c.loaded ? 1 : 0);
  }
}

TEST_F(LauncherForm, BeforeTheNewsPageHasLoadedItsNavigationAndNewWindowsAreTheBrowsers) {
  foreground_.hasBrowser = true;
  // False leaves the navigation to the browser, which is how the first page gets to load at all.
  EXPECT_FALSE(foreground_.NewsBeforeNavigate2("https://duskhollow.example/more"));
  EXPECT_FALSE(foreground_.NewsNewWindow2());
  EXPECT_TRUE(links_.empty());
  EXPECT_TRUE(boxes_.Records().empty());
}

TEST_F(LauncherForm, ALoadedNewsPageSendsLinksToTheDesktopAndRefusesNewWindowsWithItsAddress) {
  foreground_.hasBrowser = true;
  // Sets NewsLoaded, after which both handlers return true and the browser no longer acts by
  // itself.
  foreground_.NewsDocumentComplete(true);
  EXPECT_TRUE(foreground_.NewsBeforeNavigate2("https://duskhollow.example/d\u00e9couvrir"));
  EXPECT_EQ(links_, std::vector<std::string>{"https://duskhollow.example/d\u00e9couvrir"});
  EXPECT_TRUE(foreground_.NewsNewWindow2());
  // The box names the page the browser is on, as NewsNewWindow2 is given no address for the window
  // that was asked for.
  const platform::MessageRecord expected{"https://duskhollow.example/news", "NewWindow2",
                                         platform::MessageIcon::Information};
  ASSERT_EQ(boxes_.Records().size(), 1u);
  EXPECT_EQ(boxes_.Records()[0], expected);
  EXPECT_EQ(links_.size(), 1u) << "a new window opens no link";
}

TEST_F(LauncherForm, ALoadedNewsPageHandsOnlyWebAddressesToTheDesktop) {
  foreground_.hasBrowser = true;
  foreground_.NewsDocumentComplete(true);
  // The scheme is matched without regard to case, and mailto passes beside http and https. A
  // scheme with nothing after it is refused, as are local paths, network shares and scripts.
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"http://duskhollow.example/", true},
      {"HTTPS://duskhollow.example/patch-notes", true},
      {"mailto:support@duskhollow.example", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"\\\\attacker.example\\share\\setup.exe", false},
      {"C:\\Users\\Public\\run.bat", false},
      {"javascript:alert(1)", false},
      {"https:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    links_.clear();
    // True for refused addresses too: the navigation is cancelled whether or not the link is
    // opened elsewhere.
    EXPECT_TRUE(foreground_.NewsBeforeNavigate2(c.address)) << "the panel keeps its page";
    EXPECT_EQ(links_.size(), c.opened ? 1u : 0u);
  }
}

}  // namespace
