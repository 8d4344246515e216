// The launcher's two-layer form on Win32, made from the built launcher's resources and started
// against an update site on 127.0.0.1: what the foreground paints, its region, dragging, a full
// check started by a click, the language switch, the desktop shortcut, the news panel, and the
// commands (minimise, close, start the game, the links) with the taskbar calls of a run; a
// start-up that fails or whose region or layered picture the system refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Before the system header: its macros bear the names of some of these headers' declarations.
#include "config/Catalog.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "form/FormData.h"
#include "form/Region.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Pixels.h"
#include "platform/Process.h"
#include "platform/ResourceWriter.h"
#include "platform/Resources.h"
#include "platform/StringList.h"
#include "skin/PackWriter.h"
#include "skin/PngPack.h"
#include "win32window/MainForm.h"

#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "WindowTesting.h"
#include "WorkingFolder.h"
#include "platform/windows/Wide.h"
#include "win32window/LayeredWindow.h"
#include "win32window/RegionWindow.h"
#include "win32window/ShellLink.h"
#include "win32window/Window.h"

#include <windowsx.h>

#undef RT_RCDATA

namespace win32window {
namespace {

using testing::PumpMessages;

constexpr uint32_t kStatusColour = 0x887E68;
constexpr uint32_t kCaptionColour = 0xCCC3A8;

// The built launcher's resources with `settings`, then `change`d, as this program's own.
void InstallLauncherResources(const config::Settings& settings,
                              const std::function<void(platform::ResourceWriter&)>& change = {}) {
  const auto launcher = platform::ResourceBundle::FromFile(DUSK_LAUNCHER);
  ASSERT_TRUE(launcher) << "the built launcher carries no resources";
  platform::ResourceWriter writer(*launcher);
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId),
             config::EncodeSettings(settings));
  if (change) change(writer);
  platform::SetOwnResources(*platform::ResourceBundle::Parse("program" + writer.Build(7)));
}

bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PumpMessages(5);
  }
  return true;
}

bool Near(uint32_t pixel, uint32_t colour) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 24) return false;
  }
  return true;
}

// The leftmost and rightmost column of the control's rectangle that show its text colour; none
// (-1, -1) without text.
std::pair<int, int> TextColumns(const platform::Pixels& picture, const platform::TControl& c,
                                uint32_t colour) {
  int first = -1, last = -1;
  for (int x = c.Left(); x < c.Left() + c.Width(); ++x)
    for (int y = c.Top(); y < c.Top() + c.Height(); ++y)
      if (Near(picture.At(x, y), colour)) {
        if (first < 0) first = x;
        last = x;
      }
  return {first, last};
}

// This program's path as the system gives it.
std::string SystemExecutablePath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return platform::os::Narrow(path);
}

POINT CentreOnScreen(const TMainForm& form, const platform::TControl& c) {
  const Rect at = form.Window()->ScreenRect().value();
  return {at.Left + c.Left() + c.Width() / 2, at.Top + c.Top() + c.Height() / 2};
}

// The news panel's browser control: the foreground's child window that Wine's browser makes.
HWND NewsPanelWindow(const TMainForm& form) {
  return ::FindWindowExW(form.Window()->Handle(), nullptr, L"Shell Embedding", nullptr);
}

// The points of the news panel's place inside the form (every 4th pixel) that `inside` finds in
// the foreground's region, or that it does not.
std::vector<POINT> PanelPoints(const std::function<bool(int, int)>& inside, bool wanted) {
  const platform::TRect& place = form::kNewsPanelPlace;
  std::vector<POINT> points;
  for (int y = place.Top; y < place.Bottom; y += 4)
    for (int x = place.Left; x < std::min(place.Right, form::kFormWidth); x += 4)
      if (inside(x, y) == wanted) points.push_back({x, y});
  return points;
}

// Whether the foreground window's own region (as the system has it) holds (x, y).
std::function<bool(int, int)> SystemRegionOf(const TMainForm& form) {
  return [hwnd = form.Window()->Handle()](int x, int y) {
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    const bool inside = ::GetWindowRgn(hwnd, region) != ERROR && ::PtInRegion(region, x, y);
    ::DeleteObject(region);
    return inside;
  };
}

// Both forms, started against a local site, in a launcher folder of their own. Links and the end
// of the application are recorded instead of done.
class Forms : public ::testing::Test {
 protected:
  void Start(const std::function<void(config::Settings&)>& configure = {}) {
    site_.Add({.path = "data\\a.txt", .content = "alpha"});
    server_ = std::make_unique<testsupport::TestServer>(
        [this](const testsupport::Request& request) { return site_.Handle(request); });
    launcherFolder_ = (dir_.Path() / "launcher folder").string() + "/";
    std::filesystem::create_directories(launcherFolder_ + "bin");
    workingFolder_ = std::make_unique<testsupport::WorkingFolder>(launcherFolder_);
    config::Settings settings;
    settings.ServerAddress = server_->BaseUrl();
    settings.GamePath = "bin\\game.exe";
    settings.WebsiteAddress = "https://duskhollow.example/";
    settings.SkipShortcut = true;
    if (configure) configure(settings);
    InstallLauncherResources(settings);
    previousOpen_ = std::exchange(TMainForm::OpenLink,
                                  [this](const std::string& link) { links_.push_back(link); });
    previousEnd_ = std::exchange(TMainForm::EndApplication, [this] { ++ends_; });
    previousExit_ = std::exchange(TMainForm::ExitLauncher, [this] { ++exits_; });
    DragActive = false;
    CreateForm(MainForm, launcherFolder_);
    CreateForm(MainFormFG, launcherFolder_);
    PumpMessages();
  }

  ~Forms() override {
    delete MainFormFG;
    delete MainForm;
    if (previousOpen_) TMainForm::OpenLink = previousOpen_;
    if (previousEnd_) TMainForm::EndApplication = previousEnd_;
    if (previousExit_) TMainForm::ExitLauncher = previousExit_;
    config::AppSettings = config::Settings();
  }

  // Starts the forms with the news panel loading a page of the site.
  void StartWithNews() {
    Start([this](config::Settings& s) { s.NewsAddress = server_->BaseUrl() + "news.html"; });
  }
  bool NewsPageAsked() {
    return WaitUntil([&] {
      for (const testsupport::Request& r : server_->Requests())
        if (r.path == "/news.html") return true;
      return false;
    });
  }
  std::function<bool(int, int)> FormRegion() {
    return [this](int x, int y) { return form::Contains(fg().WindowRegion(), x, y); };
  }

  bool WaitForRunEnd() {
    TMainForm& f = fg();
    const bool ended = WaitUntil([&] {
      return f.UpdateRun && f.UpdateRun->Finished() && f.StartBtn->Enabled() &&
             f.FullCheckBtn->Enabled();
    });
    if (!ended) ADD_FAILURE() << "the run did not end; status \"" << f.lblStatus->Caption() << "\"";
    return ended;
  }

  TMainForm& fg() { return *MainFormFG; }
  TMainForm& bg() { return *MainForm; }

  // A left click on the control's middle, as the system delivers it to the foreground.
  void ClickOn(const platform::TControl& control) {
    const HWND hwnd = fg().Window()->Handle();
    const LPARAM at =
        MAKELPARAM(control.Left() + control.Width() / 2, control.Top() + control.Height() / 2);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
  }

  WindowThread thread_;
  platform::MessageBoxRecorder boxes_;
  testsupport::TempDir dir_;
  testsupport::Site site_;
  std::unique_ptr<testsupport::TestServer> server_;
  std::string launcherFolder_;
  std::unique_ptr<testsupport::WorkingFolder> workingFolder_;
  std::vector<std::string> links_;
  int ends_ = 0;
  std::atomic<int> exits_ = 0;  // a run asks from its own thread
  std::function<void(const std::string&)> previousOpen_;
  std::function<void()> previousEnd_;
  std::function<void()> previousExit_;
};

TEST_F(Forms, TheForegroundPaintsItsControlsAndIsCutDownToWhatItDraws) {
  Start();
  ASSERT_TRUE(WaitForRunEnd());
  const platform::Pixels& picture = fg().Picture();
  // A button's pixel as its own surface has it (an opaque one: the button's middle).
  skin::TImgBtn& button = *fg().FullCheckBtn;
  const int bx = button.Width() / 2, by = button.Height() / 2;
  ASSERT_EQ(button.Surface().At(bx, by) >> 24, 0xFFu);
  EXPECT_EQ(picture.At(button.Left() + bx, button.Top() + by) & 0xFFFFFF,
            button.Surface().At(bx, by) & 0xFFFFFF);
  // The status label's text, drawn in its colour from its left edge.
  const auto [first, last] = TextColumns(picture, *fg().lblStatus, kStatusColour);
  ASSERT_GE(first, 0) << "no text in the status label";
  EXPECT_LT(first - fg().lblStatus->Left(), 8);

  // The region holds the controls and not the transparent corner; the window has that region.
  const HWND hwnd = fg().Window()->Handle();
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(::GetWindowRgn(hwnd, region), ERROR);
  const struct {
    int x, y;
    bool inside;
  } points[] = {{button.Left() + bx, button.Top() + by, true},
                {fg().file_progress->Left() + 20, fg().file_progress->Top() + 9, true},
                {2, 2, false}};
  for (const auto& p : points) {
    EXPECT_EQ(form::Contains(fg().WindowRegion(), p.x, p.y), p.inside) << p.x << "," << p.y;
    EXPECT_EQ(::PtInRegion(region, p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;
  }
  ::DeleteObject(region);
}

TEST_F(Forms, ABarDragsTheWindowAndAMoveOfEitherLayerMovesTheOther) {
  Start();
  const HWND hwnd = fg().Window()->Handle();
  const POINT bar = CentreOnScreen(fg(), *fg().file_progress);
  EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)), HTCAPTION);
  const POINT close = CentreOnScreen(fg(), *fg().CloseBtn);
  EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(close.x, close.y)), HTCLIENT);

  // The foreground dragged from its bar: the background follows.
  EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)), HTCAPTION);
  const Rect start = fg().Window()->ScreenRect().value();
  fg().Window()->MoveTo(start.Left + 31, start.Top + 17);
  PumpMessages();
  EXPECT_EQ(bg().Window()->ScreenRect().value().Left, start.Left + 31);
  EXPECT_EQ(bg().Window()->ScreenRect().value().Top, start.Top + 17);
  // The background moved: the foreground follows.
  bg().Window()->MoveTo(start.Left - 12, start.Top - 9);
  PumpMessages();
  EXPECT_EQ(fg().Window()->ScreenRect().value().Left, start.Left - 12);
  EXPECT_EQ(fg().Window()->ScreenRect().value().Top, start.Top - 9);
}

TEST_F(Forms, AClickOnFullCheckStartsARunThatDisablesTheButtonsUntilItEnds) {
  Start();
  ASSERT_TRUE(WaitForRunEnd());
  const size_t requests = server_->Requests().size();
  ClickOn(*fg().FullCheckBtn);
  EXPECT_FALSE(fg().StartBtn->Enabled());
  EXPECT_FALSE(fg().FullCheckBtn->Enabled());
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_GT(server_->Requests().size(), requests) << "the full check asked the site nothing";
  EXPECT_TRUE(boxes_.Records().empty());
}

TEST_F(Forms, TheStartButtonAnimatesOnTheSystemTimer) {
  Start();
  skin::TImgBtn& button = *fg().StartBtn;
  ASSERT_TRUE(button.Timer().Active()) << "the button's timer has no system timer";
  const unsigned frame = button.Frame();
  EXPECT_TRUE(WaitUntil([&] { return button.Frame() != frame; }, std::chrono::seconds(2)));
}

TEST_F(Forms, TheSecondLanguageChangesTheLabelsAndReadsRightToLeft) {
  Start();
  ASSERT_TRUE(WaitForRunEnd());
  platform::TControl& label = *fg().fileProgress;
  const auto [ltrFirst, ltrLast] = TextColumns(fg().Picture(), label, kCaptionColour);
  ASSERT_GE(ltrFirst, 0);
  EXPECT_LT(ltrFirst - label.Left(), 8) << "left to right: the text starts at the left edge";

  fg().secondlangBtnClick(nullptr);
  platform::TStringList second;
  config::LoadCatalog(config::kSecondLanguageBase, second);
  EXPECT_EQ(fg().fileProgress->Caption(), second[11]);
  EXPECT_EQ(fg().totalProgress->Caption(), second[12]);
  EXPECT_EQ(fg().LabelReading(), ReadingOrder::RightToLeft);
  const auto [rtlFirst, rtlLast] = TextColumns(fg().Picture(), label, kCaptionColour);
  ASSERT_GE(rtlLast, 0);
  EXPECT_LT(label.Left() + label.Width() - 1 - rtlLast, 8)
      << "right to left: the text ends at the right edge";

  fg().engBtnClick(nullptr);
  EXPECT_EQ(fg().LabelReading(), ReadingOrder::LeftToRight);
}

TEST_F(Forms, TheDesktopShortcutStartsTheLauncherInItsFolder) {
  const std::string name = "Duskhollow form test";
  Start([&](config::Settings& s) {
    s.SkipShortcut = false;
    s.ShortcutName = name;
  });
  const std::string path = DesktopFolder() + "\\" + name + ".lnk";
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
  const ShellLinkData link = ReadShellLink(path);
  std::filesystem::remove(std::filesystem::u8path(path));
  // The paths as the link holds them, which Explorer shows: the executable's as the system names
  // it, the launcher's folder in the same form without its trailing separator.
  EXPECT_EQ(link.Target, SystemExecutablePath());
  std::string folder = launcherFolder_;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  folder.pop_back();
  EXPECT_EQ(link.WorkingFolder, folder);
  EXPECT_EQ(link.Description, kShortcutDescription);
  EXPECT_EQ(link.IconPath, SystemExecutablePath());
  EXPECT_EQ(link.IconIndex, 0);
}

TEST_F(Forms, WithoutAServerTheFailureIsShownAndTheWindowStillAnswers) {
  Start([](config::Settings& s) { s.ServerAddress = "http://127.0.0.1:9/"; });
  ASSERT_TRUE(WaitUntil([&] { return fg().UpdateRun && fg().UpdateRun->Finished(); }));
  PumpMessages();
  EXPECT_NE(fg().lblStatus->Caption(), "Loading...");
  EXPECT_FALSE(fg().lblStatus->Caption().empty());
  // The window still answers: a hit test on a bar drags it.
  const POINT bar = CentreOnScreen(fg(), *fg().total_progress);
  EXPECT_EQ(::SendMessageW(fg().Window()->Handle(), WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)),
            HTCAPTION);
}

TEST_F(Forms, MinimiseTakesTheBackgroundDownAndHidesTheForegroundAndRestoreShowsBoth) {
  Start();
  const HWND background = bg().Window()->Handle();
  const HWND foreground = fg().Window()->Handle();
  ClickOn(*fg().MinBtn);
  PumpMessages();
  EXPECT_TRUE(::IsIconic(background));
  EXPECT_FALSE(::IsWindowVisible(foreground));
  bg().Window()->Restore();
  PumpMessages();
  EXPECT_FALSE(::IsIconic(background));
  EXPECT_TRUE(::IsWindowVisible(background));
  EXPECT_TRUE(::IsWindowVisible(foreground));
}

TEST_F(Forms, TheSystemCloseOfEitherWindowEndsTheLauncherAsTheCloseButtonDoes) {
  Start();
  const struct {
    const char* name;
    std::function<void()> close;
  } cases[] = {
      {"close button", [&] { ClickOn(*fg().CloseBtn); }},
      {"background's WM_CLOSE", [&] { ::SendMessageW(bg().Window()->Handle(), WM_CLOSE, 0, 0); }},
      {"foreground's WM_CLOSE", [&] { ::SendMessageW(fg().Window()->Handle(), WM_CLOSE, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = exits_;
    c.close();
    EXPECT_EQ(exits_, before + 1);
    // The end is the process's: nothing is destroyed or quit first.
    EXPECT_TRUE(::IsWindow(bg().Window()->Handle()));
    EXPECT_TRUE(::IsWindow(fg().Window()->Handle()));
    EXPECT_EQ(ends_, 0);
  }
}

TEST_F(Forms, TheStartButtonStartsTheGameInTheLauncherFolderWithoutArgumentsAndEndsTheLauncher) {
  Start();
  std::filesystem::copy_file(std::filesystem::u8path(DUSK_GAME_STAND_IN),
                             std::filesystem::u8path(launcherFolder_ + "bin/game.exe"));
  ASSERT_TRUE(WaitForRunEnd());
  // The launcher names the game's folder itself: this process works elsewhere meanwhile.
  std::filesystem::create_directories(dir_.Path() / "elsewhere");
  testsupport::WorkingFolder elsewhere(dir_.Path() / "elsewhere");
  ClickOn(*fg().StartBtn);
  EXPECT_EQ(ends_, 1);
  const std::filesystem::path report = std::filesystem::u8path(launcherFolder_ + "bin/started.txt");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(report); }, std::chrono::seconds(20)))
      << "the game did not start";
  PumpMessages(200);  // the stand-in has closed its file
  std::ifstream in(report);
  std::string arguments, folder;
  std::getline(in, arguments);
  std::getline(in, folder);
  EXPECT_EQ(arguments, "0");
  EXPECT_EQ(std::filesystem::u8path(folder).lexically_normal(),
            std::filesystem::u8path(launcherFolder_).lexically_normal().parent_path());
}

TEST_F(Forms, EachLinkButtonOpensItsAddressAndAnEmptyAddressOpensNothing) {
  Start();
  ASSERT_TRUE(WaitForRunEnd());
  const struct {
    const char* name;
    skin::TImgBtn* TMainForm::*button;
    std::string config::Settings::*address;
    std::string value;
  } cases[] = {
      {"forum", &TMainForm::ForumBtn, &config::Settings::ForumAddress,
       "https://duskhollow.example/forum"},
      {"facebook", &TMainForm::FbBtn, &config::Settings::FacebookAddress,
       "https://duskhollow.example/facebook"},
      {"website", &TMainForm::WebsiteBtn, &config::Settings::WebsiteAddress,
       "https://duskhollow.example/"},
      {"account", &TMainForm::AccountBtn, &config::Settings::AccountAddress,
       "https://duskhollow.example/account/login?from=launcher"},
      {"discord", &TMainForm::DiscordBtn, &config::Settings::DiscordAddress,
       "https://duskhollow.example/d\u00e9couvrir"},
      {"empty forum", &TMainForm::ForumBtn, &config::Settings::ForumAddress, ""},
      {"empty website", &TMainForm::WebsiteBtn, &config::Settings::WebsiteAddress, ""},
      {"empty discord", &TMainForm::DiscordBtn, &config::Settings::DiscordAddress, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    links_.clear();
    config::AppSettings.*c.address = c.value;
    (fg().*c.button)->Click();
    const std::vector<std::string> expected =
        c.value.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.value};
    EXPECT_EQ(links_, expected);
  }
}

// The taskbar calls as a run makes them, in order.
class TaskbarRecord {
 public:
  struct Call {
    bool isState;
    form::TaskbarProgress::State state;
    int64_t completed, total;
  };
  void Add(const Call& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class RecordingTaskbar final : public form::TaskbarProgress {
 public:
  explicit RecordingTaskbar(std::shared_ptr<TaskbarRecord> record) : record_(std::move(record)) {}
  void SetProgressState(State state) override { record_->Add({true, state, 0, 0}); }
  void SetProgressValue(int64_t completed, int64_t total) override {
    record_->Add({false, State::NoProgress, completed, total});
  }

 private:
  std::shared_ptr<TaskbarRecord> record_;
};

TEST_F(Forms, ARunReportsItsProgressToTheBackgroundsTaskbarButtonAndEndsWithNoProgress) {
  const auto record = std::make_shared<TaskbarRecord>();
  HWND button = nullptr;
  auto previous = std::exchange(TMainForm::MakeTaskbar, [record, &button](PopupWindow& window) {
    button = window.Handle();
    return std::make_unique<RecordingTaskbar>(record);
  });
  Start();
  const bool ended = WaitForRunEnd();
  TMainForm::MakeTaskbar = previous;
  ASSERT_TRUE(ended);
  EXPECT_EQ(button, bg().Window()->Handle());
  const std::vector<TaskbarRecord::Call> calls = record->Calls();
  using State = form::TaskbarProgress::State;
  // Start-up clears the button, the fetch shows progress, the run's end clears it again; the
  // check before the fetch and the fetch report their values between.
  std::vector<State> states;
  size_t normalAt = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    if (calls[i].isState) {
      if (calls[i].state == State::Normal) normalAt = i;
      states.push_back(calls[i].state);
      continue;
    }
    EXPECT_GT(calls[i].total, 0);
    EXPECT_GE(calls[i].completed, 0);
    EXPECT_LE(calls[i].completed, calls[i].total);
  }
  EXPECT_EQ(states, (std::vector<State>{State::NoProgress, State::Normal, State::NoProgress}));
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls.back().isState) << "the run ends in the no-progress state";
  EXPECT_TRUE(normalAt > 0 && normalAt + 2 < calls.size() && !calls[normalAt + 1].isState)
      << "the fetch reports no value";
}

// Wine makes the browser control and starts the navigation, but without Gecko it has no engine
// to complete a page: the panel's "loaded" state is reached here by the control's document-
// complete event as the form takes it (the ready state complete).
TEST_F(Forms, TheNewsPanelStaysHiddenWhileNoPageHasCompleted) {
  StartWithNews();
  const HWND panel = NewsPanelWindow(fg());
  ASSERT_NE(panel, nullptr) << "no browser control in the foreground";
  RECT at{};
  ::GetWindowRect(panel, &at);
  const Rect window = fg().Window()->ScreenRect().value();
  EXPECT_EQ(at.left - window.Left, form::kNewsPanelPlace.Left);
  EXPECT_EQ(at.top - window.Top, form::kNewsPanelPlace.Top);
  // Before a page has loaded, its navigation goes on inside the panel.
  ASSERT_TRUE(NewsPageAsked()) << "the panel did not load the news address";
  ASSERT_TRUE(WaitForRunEnd());

  // A frame of the page completing before the page itself.
  fg().NewsDocumentComplete(false);
  EXPECT_FALSE(fg().NewsLoaded);
  EXPECT_FALSE(::IsWindowVisible(panel));
  EXPECT_FALSE(PanelPoints(FormRegion(), false).empty()) << "the hidden panel is in the region";
  EXPECT_FALSE(PanelPoints(SystemRegionOf(fg()), false).empty());
  EXPECT_FALSE(fg().NewsBeforeNavigate2("https://duskhollow.example/news/2"));
  EXPECT_FALSE(fg().NewsNewWindow2()) << "a new window is the control's to handle";
  EXPECT_TRUE(links_.empty());
  EXPECT_TRUE(boxes_.Records().empty());
  // The window still answers: a hit test on a bar drags it.
  const POINT bar = CentreOnScreen(fg(), *fg().total_progress);
  EXPECT_EQ(::SendMessageW(fg().Window()->Handle(), WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)),
            HTCAPTION);
}

TEST_F(Forms, OnceAPageHasCompletedLinksOpenOutsideAndNewWindowsAreRefused) {
  StartWithNews();
  const HWND panel = NewsPanelWindow(fg());
  ASSERT_NE(panel, nullptr) << "no browser control in the foreground";
  ASSERT_TRUE(NewsPageAsked());
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_FALSE(PanelPoints(FormRegion(), false).empty());

  fg().NewsDocumentComplete(true);
  PumpMessages();
  EXPECT_TRUE(fg().NewsLoaded);
  EXPECT_TRUE(::IsWindowVisible(panel));
  EXPECT_EQ(::GetWindow(fg().Window()->Handle(), GW_CHILD), panel) << "the panel is not in front";
  EXPECT_EQ(PanelPoints(FormRegion(), false).size(), 0u)
      << "the panel's place is not in the region";
  EXPECT_EQ(PanelPoints(SystemRegionOf(fg()), false).size(), 0u);

  const std::string link = "https://duskhollow.example/news/2";
  EXPECT_TRUE(fg().NewsBeforeNavigate2(link));
  EXPECT_EQ(links_, std::vector<std::string>{link});
  // The box names the page the panel shows, not the one asked for.
  EXPECT_TRUE(fg().NewsNewWindow2());
  EXPECT_EQ(boxes_.Records(),
            (std::vector<platform::MessageRecord>{{config::AppSettings.NewsAddress, "NewWindow2",
                                                   platform::MessageIcon::Information}}));
  // Later documents change nothing.
  fg().NewsDocumentComplete(true);
  EXPECT_TRUE(fg().NewsLoaded);
  EXPECT_TRUE(::IsWindowVisible(panel));
}

// A thread whose COM is in the multithreaded apartment cannot have OLE: the form gets no browser
// control, as where the system has none.
TEST_F(Forms, WithoutTheBrowserControlThePanelStaysHiddenAndTheWindowWorks) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ASSERT_TRUE(SUCCEEDED(com)) << "this thread's COM is already single-threaded";
  StartWithNews();
  EXPECT_EQ(NewsPanelWindow(fg()), nullptr);
  ASSERT_TRUE(WaitForRunEnd());
  fg().NewsDocumentComplete(true);
  EXPECT_FALSE(fg().NewsLoaded);
  EXPECT_FALSE(PanelPoints(FormRegion(), false).empty());
  EXPECT_FALSE(fg().NewsNewWindow2());
  EXPECT_TRUE(boxes_.Records().empty()) << "the missing control was reported";
  const POINT bar = CentreOnScreen(fg(), *fg().total_progress);
  EXPECT_EQ(::SendMessageW(fg().Window()->Handle(), WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)),
            HTCAPTION);
  delete MainFormFG;
  delete MainForm;
  ::CoUninitialize();
}

// A system call of the window's start-up, refused while the test lasts.
struct RefusedCall {
  const char* name;
  std::function<std::function<void()>()> refuse;  // refuses the call; returns what undoes that
};

const RefusedCall kRefusedCalls[] = {
    {"SetWindowRgn",
     [] {
       auto system = std::exchange(RegionWindow::SetWindowRgnCall, [](HWND, HRGN, BOOL) {
         ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
         return 0;
       });
       return std::function<void()>([system] { RegionWindow::SetWindowRgnCall = system; });
     }},
    {"UpdateLayeredWindow",
     [] {
       auto system = std::exchange(
           LayeredWindow::UpdateLayeredWindowCall,
           [](HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD) -> BOOL {
             ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
             return FALSE;
           });
       return std::function<void()>([system] { LayeredWindow::UpdateLayeredWindowCall = system; });
     }},
};

void PrintTo(const RefusedCall& c, std::ostream* out) {
  *out << c.name;
}

class RefusedSystemCall : public Forms, public ::testing::WithParamInterface<RefusedCall> {
 protected:
  RefusedSystemCall() : undo_(GetParam().refuse()) {}
  ~RefusedSystemCall() override { undo_(); }

 private:
  std::function<void()> undo_;
};

// A refused region or layered picture costs looks only: both start-ups go on, the foreground's
// to the taskbar, the news panel and the run, and nothing is reported.
TEST_P(RefusedSystemCall, LeavesTheStartUpGoingOnToTheTaskbarTheNewsPanelAndTheRun) {
  StartWithNews();
  EXPECT_NE(fg().Taskbar, nullptr) << "no taskbar progress";
  EXPECT_NE(NewsPanelWindow(fg()), nullptr) << "no news panel";
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(::IsWindowVisible(fg().Window()->Handle()));
  EXPECT_TRUE(boxes_.Records().empty());
  EXPECT_EQ(bg().StartBtn, nullptr) << "the background's start-up stopped before the end";
}

INSTANTIATE_TEST_SUITE_P(Win32, RefusedSystemCall, ::testing::ValuesIn(kRefusedCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Message boxes go to the standard error stream, where the death test reads them: on one line, as
// the test's pattern cannot span lines.
void PrintMessageBoxes() {
  platform::SetMessageBoxHandler(
      [](const platform::String& text, const platform::String& caption, platform::MessageIcon) {
        std::string line = "[" + caption + "] " + text + " | ";
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fputs(line.c_str(), stderr);
      });
}

// An image pack with every picture the window takes but `id`.
std::string PackWithout(int32_t id) {
  const std::string png = platform::EncodePng(platform::Pixels(4, 4, 0xFF405060u, false));
  std::vector<skin::PackImage> images;
  for (const int32_t image : skin::WindowImageIds())
    if (image != id) images.push_back({image, png});
  return skin::WritePack(images);
}

// How the start-up table's child ends once both forms are made: with the update run started, or
// without one.
constexpr int kRunStarted = 3;
constexpr int kNoRun = 4;

struct StartupFailure {
  const char* name;
  std::function<void(const std::string& launcherFolder)> install;  // resources and files
  int exitCode;
  const char* boxes;  // what the boxes say, in order
};

using Win32StartupDeathTest = ::testing::Test;

// The background's start-up fails before its picture shows: the foreground still has its owner,
// and the launcher ends or goes on as the run decides, as the Qt window does.
TEST_F(Win32StartupDeathTest, ABackgroundStartUpFailureEndsOrGoesOnAsTheRunDecides) {
  config::Settings settings;
  settings.ServerAddress = "http://127.0.0.1:9/";
  settings.GamePath = "bin\\game.exe";
  settings.SkipShortcut = true;
  const StartupFailure cases[] = {
      {"an unbranded launcher without settings",
       [&](const std::string&) {
         InstallLauncherResources(settings, [](platform::ResourceWriter& writer) {
           writer.Remove(platform::RT_RCDATA,
                         platform::ResourceId::Int(config::kSettingsResourceId));
         });
       },
       1, "No settings\\. Please use Brandsmith\\.exe.*Address is not ending"},
      {"a stamp that cannot be opened",
       [&](const std::string& folder) {
         InstallLauncherResources(settings);
         // Held without sharing, as another program may hold it.
         const std::string stamp = folder + "bin/data.dat";
         testsupport::WriteFile(stamp, std::string(8, '\0'));
         ASSERT_NE(::CreateFileW(platform::os::Wide(stamp).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                   INVALID_HANDLE_VALUE);
       },
       kRunStarted, "Cannot open file"},
      {"a pack without the background picture",
       [&](const std::string&) {
         InstallLauncherResources(settings, [](platform::ResourceWriter& writer) {
           writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(1), PackWithout(-1));
         });
       },
       kNoRun, "No such image!.*No such image!"},
  };
  for (const StartupFailure& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string folder = (dir / "launcher") + "/";
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(platform::FileSystemPath(folder + "bin"));
          c.install(folder);
          WindowThread thread;
          PrintMessageBoxes();
          CreateForm(MainForm, folder);
          CreateForm(MainFormFG, folder);
          platform::ExitProcess(MainFormFG->UpdateRun ? kRunStarted : kNoRun);
        },
        ::testing::ExitedWithCode(c.exitCode), c.boxes);
  }
}

}  // namespace
}  // namespace win32window
