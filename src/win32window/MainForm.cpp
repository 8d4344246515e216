#include "win32window/MainForm.h"

#include <algorithm>

#include "config/Settings.h"
#include "engine/Stamp.h"
#include "engine/StatusText.h"
#include "form/FontEntry.h"
#include "form/FormData.h"
#include "form/Language.h"
#include "form/Premultiply.h"
#include "form/RunSettings.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/Thread.h"
#include "platform/windows/Wide.h"
#include "win32window/Fonts.h"
#include "win32window/LayeredWindow.h"
#include "win32window/NewsBrowser.h"
#include "win32window/RegionWindow.h"
#include "win32window/ShellLink.h"
#include "win32window/TaskbarProgress.h"

#include <shellapi.h>

// The system's macros of these names would hide the platform's.
#undef FindResource
#undef MessageBox
#undef RT_RCDATA

namespace win32window {

using platform::TControl;
using platform::TPngImage;
using platform::TRect;

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool DragActive = false;

std::function<void(const std::string&)> TMainForm::OpenLink = [](const std::string& link) {
  ::ShellExecuteW(nullptr, L"open", platform::os::Wide(link).c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
};
std::function<void()> TMainForm::EndApplication = [] { ::PostQuitMessage(0); };

namespace {

constexpr int kBackgroundImage = -1;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kOpaque = 0xFF000000u;
const char kTitle[] = "Duskhollow Games";

// The engine's taskbar calls on the background window's taskbar button.
class TaskbarAdapter final : public form::TaskbarProgress {
 public:
  explicit TaskbarAdapter(HWND window) : progress_(window) {}
  void SetProgressState(State state) override { progress_.SetProgressState(state); }
  void SetProgressValue(int64_t completed, int64_t total) override {
    progress_.SetProgressValue(completed, total);
  }

 private:
  win32window::TaskbarProgress progress_;
};

TRect BoundsOf(const TControl& control) {
  return {control.Left(), control.Top(), control.Left() + control.Width(),
          control.Top() + control.Height()};
}

bool Intersects(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TRect Union(const TRect& a, const TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

TRect Clip(const TRect& r, int width, int height) {
  return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width),
          std::min(r.Bottom, height)};
}

Rect RectOf(const TRect& r) {
  return {r.Left, r.Top, r.Width(), r.Height()};
}

std::vector<Rect> RectsOf(const form::Region& region) {
  std::vector<Rect> rects;
  rects.reserve(region.size());
  for (const TRect& r : region) rects.push_back(RectOf(r));
  return rects;
}

Alignment AlignmentOf(platform::TAlignment alignment) {
  switch (alignment) {
    case platform::TAlignment::RightJustify:
      return Alignment::Right;
    case platform::TAlignment::Center:
      return Alignment::Centre;
    case platform::TAlignment::LeftJustify:
      break;
  }
  return Alignment::Left;
}

platform::TMouseButton ButtonOf(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return platform::TMouseButton::mbRight;
    case MouseButton::Middle:
      return platform::TMouseButton::mbMiddle;
    default:
      return platform::TMouseButton::mbLeft;
  }
}

[[noreturn]] void FontFailure(const char* step) {
  platform::MessageBox("Failure", step, platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

// Registers the font resource of each language's font entry.
void RegisterSkinFonts() {
  for (uint32_t base = 0;; base += form::kLanguageStep) {
    const std::string entry = platform::LoadStr(base);
    if (entry.empty()) return;
    const platform::ResourceEntry* resource = platform::FindResource(
        platform::ResourceId::Name(form::FontResourceName(entry)), platform::RT_RCDATA);
    if (!resource) FontFailure("FindResource");
    const std::string_view bytes = platform::LoadResource(resource);
    if (bytes.data() == nullptr) FontFailure("LoadResource");
    try {
      RegisterFont(bytes);
    } catch (const platform::Exception&) {
      FontFailure("AddFontMemResourceEx");
    }
  }
}

}  // namespace

TMainForm::TMainForm() : LauncherFolder(platform::ExecutableFolder()) {
  form::BuildControls(*this);
}

TMainForm::~TMainForm() {
  // The control goes first: it is a child of the foreground window.
  FNewsBrowser.reset();
  UpdateRun.reset();
  FRegionWindow.reset();
  FLayered.reset();
  FHovered = FPressed = nullptr;
  while (!FControls.empty()) FControls.pop_back();
  if (MainFormFG == this) MainFormFG = nullptr;
  if (MainForm == this) MainForm = nullptr;
}

std::vector<TControl*> TMainForm::Controls() const {
  std::vector<TControl*> controls;
  controls.reserve(FControls.size());
  for (const auto& c : FControls) controls.push_back(c.get());
  return controls;
}

PopupWindow* TMainForm::Window() const {
  if (FLayered) return FLayered.get();
  return FRegionWindow.get();
}

void TMainForm::Show() {
  if (FRegionWindow)
    FRegionWindow->Show();
  else if (FLayered)
    FLayered->Show();
}

bool TMainForm::IsBackground() const {
  return this == MainForm;
}

void TMainForm::FormCreate(TControl*) {
  if (IsBackground())
    CreateBackground();
  else
    CreateForeground();
}

void TMainForm::CreateBackground() {
  config::LoadStartupData();
  engine::ReadStamp(engine::StampFilePath(LauncherFolder, config::AppSettings.GamePath),
                    config::AppSettings.UpdateStamp);
  const config::Settings& settings = config::AppSettings;
  if (!settings.SkipShortcut && !settings.ShortcutName.empty()) {
    // The folder as a shortcut names one: without a trailing separator.
    std::string folder = LauncherFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    CreateDesktopShortcut(platform::ExecutablePath(), settings.ShortcutName, folder,
                          kShortcutDescription);
  }
  Pack.Load(1);
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  FLayered = std::make_unique<LayeredWindow>(kTitle, picture.Width(), picture.Height());
  FLayered->SetPicture(form::PremultiplyPicture(picture.Surface()));
  FLayered->SetHandlers({.Dispatch = [this](TMessage& m) { return Dispatch(m); },
                         .Close = [this] { CloseBtnClick(nullptr); }});
  // The background shows only its picture: the controls live on the foreground.
  FHovered = FPressed = nullptr;
  FControls.clear();
  background = nullptr;
  file_progress = total_progress = nullptr;
  CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = nullptr;
  engBtn = secondlangBtn = WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
  downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
}

void TMainForm::CreateForeground() {
  FRegionWindow =
      std::make_unique<RegionWindow>(MainForm ? MainForm->Window()->Handle() : nullptr, kTitle,
                                     form::kFormWidth, form::kFormHeight, kWhite);
  FRegionWindow->SetHandlers({.Dispatch = [this](TMessage& m) { return Dispatch(m); },
                              .Mouse = [this](const MouseEvent& e) { Mouse(e); },
                              .Close = [this] { CloseBtnClick(nullptr); }});
  FPicture = platform::Pixels(form::kFormWidth, form::kFormHeight, kOpaque | kWhite, false);
  FRegionWindow->SetPicture(ViewOf(FPicture));
  Pack.Load(1);
  RegisterSkinFonts();
  ApplyLanguage({});
  BuildRegion();
  Redraw({0, 0, form::kFormWidth, form::kFormHeight});
  FitRegionToDrawing();
  if (MainForm && MainForm->Window()) {
    FTaskbar = std::make_unique<TaskbarAdapter>(MainForm->Window()->Handle());
    Taskbar = FTaskbar.get();
    Taskbar->SetProgressState(form::TaskbarProgress::State::NoProgress);
  }
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  form::BuildDragMask(HitMask, form::kFormWidth, form::kFormHeight, Controls());
  CreateNewsPanel();
  StartUpdateRun(false);
}

void TMainForm::BuildRegion() {
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  background->Picture()->Assign(picture);
  // The hidden news panel shows nothing: its place joins the region once a page has loaded.
  FRegion = form::WindowRegion(Controls(), background, TRect{});
}

void TMainForm::FitRegionToDrawing() {
  // Where the colour key shows, the player sees the window below: such pixels are transparent to
  // the pointer as well as to the eye.
  std::vector<bool> inRegion(FPicture.Argb.size(), false);
  for (const TRect& r : FRegion) {
    const TRect c = Clip(r, FPicture.Width, FPicture.Height);
    for (int y = c.Top; y < c.Bottom; ++y)
      std::fill_n(inRegion.begin() + static_cast<ptrdiff_t>(y) * FPicture.Width + c.Left,
                  std::max(c.Width(), 0), true);
  }
  platform::Pixels drawn(FPicture.Width, FPicture.Height, 0, true);
  for (size_t i = 0; i < drawn.Argb.size(); ++i) {
    const uint32_t pixel = FPicture.Argb[i];
    if (inRegion[i] && (pixel & 0xFFFFFF) != kWhite) drawn.Argb[i] = pixel | kOpaque;
  }
  FRegion = form::OpaqueRegion(drawn);
  FRegionWindow->SetRegion(RectsOf(FRegion));
}

void TMainForm::CreateNewsPanel() {
  NewsLoaded = false;
  FNewsBrowser.reset();
  // Without the system's browser control the panel stays hidden and outside the region.
  FNewsBrowser = NewsBrowser::Create(FRegionWindow->Handle(), RectOf(form::kNewsPanelPlace));
  if (!FNewsBrowser) return;
  NewsBrowser& browser = *FNewsBrowser;
  browser.SetEvents(
      {.DocumentComplete =
           [this, &browser] { NewsDocumentComplete(browser.ReadyState() == READYSTATE_COMPLETE); },
       .BeforeNavigate = [this](const std::string& url) { return NewsBeforeNavigate2(url); },
       .NewWindow = [this] { return NewsNewWindow2(); }});
  if (!config::AppSettings.NewsAddress.empty()) browser.Navigate(config::AppSettings.NewsAddress);
}

engine::DownloadSettings TMainForm::UpdateSettings(bool fullCheck) {
  return form::RunSettings(
      fullCheck, Catalog, total_progress->Max(), LauncherFolder,
      [] { MainForm ? MainForm->CloseBtnClick(nullptr) : platform::ExitProcess(0); },
      [] { EndApplication(); });
}

void TMainForm::StartUpdateRun(bool fullCheck) {
  if (!UpdateView) {
    UpdateView = std::make_unique<form::RunView>(
        form::RunControls{lblStatus, downloadStatus, speedStatus, file_progress, total_progress,
                          StartBtn, FullCheckBtn, &Taskbar});
  }
  UpdateRun = std::make_unique<engine::TDownloaderThread>(UpdateSettings(fullCheck), *UpdateView,
                                                          config::AppSettings.UpdateStamp);
  UpdateRun->Start();
}

// --- painting ---

void TMainForm::ControlChanged(TControl& control) {
  if (control.Width() > 0 && control.Height() > 0) Redraw(BoundsOf(control));
}

void TMainForm::Redraw(const TRect& changed) {
  if (FPicture.Empty() || !FRegionWindow) return;
  // A label's text is laid out in its whole rectangle: a label the change touches is drawn whole.
  TRect area = changed;
  for (const auto& c : FControls) {
    if (dynamic_cast<const platform::TLabel*>(c.get()) && c->Visible() &&
        Intersects(BoundsOf(*c), changed))
      area = Union(area, BoundsOf(*c));
  }
  area = Clip(area, FPicture.Width, FPicture.Height);
  if (area.Width() <= 0 || area.Height() <= 0) return;
  for (int y = area.Top; y < area.Bottom; ++y)
    std::fill_n(&FPicture.At(area.Left, y), area.Width(), kOpaque | kWhite);
  for (const auto& c : FControls) {
    if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    const TRect bounds = BoundsOf(*c);
    if (!Intersects(bounds, area)) continue;
    if (const auto* label = dynamic_cast<const platform::TLabel*>(c.get())) {
      if (label->Caption().empty()) continue;
      const platform::TFont& font = label->Font();
      PaintText(BufferOf(FPicture), RectOf(bounds), label->Caption(),
                {font.Name, font.Height != 0 ? font.Height : -11, font.Color,
                 AlignmentOf(label->Alignment()), FLabelReading});
    } else if (auto* graphic = dynamic_cast<platform::TGraphicControl*>(c.get())) {
      graphic->Paint();
      platform::TCanvas(&FPicture).DrawSurface(bounds.Left, bounds.Top, graphic->Surface(), area);
    }
  }
  FRegionWindow->Repaint(RectOf(area));
}

// --- news panel ---

bool TMainForm::HasNewsBrowser() const {
  return FNewsBrowser != nullptr;
}

std::string TMainForm::NewsBrowserAddress() const {
  return FNewsBrowser ? FNewsBrowser->LocationURL() : std::string();
}

void TMainForm::ShowNewsPanel() {
  const TRect place = Clip(form::kNewsPanelPlace, form::kFormWidth, form::kFormHeight);
  if (place.Width() > 0 && place.Height() > 0 && FRegionWindow &&
      std::find(FRegion.begin(), FRegion.end(), place) == FRegion.end()) {
    FRegion.push_back(place);
    FRegionWindow->SetRegion(RectsOf(FRegion));
  }
  FNewsBrowser->Show();
  FNewsBrowser->BringToFront();
  ::RedrawWindow(FNewsBrowser->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TMainForm::NewsDocumentComplete(bool complete) {
  if (!complete || !HasNewsBrowser()) return;
  NewsLoaded = true;
  ShowNewsPanel();
}

bool TMainForm::NewsBeforeNavigate2(const std::string& url) {
  if (!NewsLoaded) return false;
  OpenLink(url);
  return true;
}

bool TMainForm::NewsNewWindow2() {
  if (!NewsLoaded || !HasNewsBrowser()) return false;
  platform::MessageBox(NewsBrowserAddress(), "NewWindow2", platform::MessageIcon::Information);
  return true;
}

// --- pointer ---

TControl* TMainForm::ControlAt(int x, int y) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* control = it->get();
    const TRect b = BoundsOf(*control);
    if (control->Visible() && control->Enabled() && x >= b.Left && x < b.Right && y >= b.Top &&
        y < b.Bottom)
      return control;
  }
  return nullptr;
}

void TMainForm::Hover(TControl* control) {
  if (control == FHovered) return;
  TControl* previous = std::exchange(FHovered, control);
  if (previous) previous->MouseLeave();
  if (control) control->MouseEnter();
}

void TMainForm::Mouse(const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::Enter:
    case MouseEvent::Kind::Move:
      if (!FPressed) Hover(ControlAt(event.X, event.Y));
      return;
    case MouseEvent::Kind::Leave:
      if (!FPressed) Hover(nullptr);
      return;
    case MouseEvent::Kind::Down: {
      TControl* control = ControlAt(event.X, event.Y);
      if (!control) return;
      FPressed = control;
      control->MouseDown(ButtonOf(event.button), event.X - control->Left(),
                         event.Y - control->Top());
      return;
    }
    case MouseEvent::Kind::Up: {
      TControl* control = std::exchange(FPressed, nullptr);
      if (!control) return;
      control->MouseUp(ButtonOf(event.button), event.X - control->Left(), event.Y - control->Top());
      if (event.button == MouseButton::Left && ControlAt(event.X, event.Y) == control)
        control->Click();
      Hover(ControlAt(event.X, event.Y));
      return;
    }
  }
}

// --- language ---

void TMainForm::SetLabelReading(ReadingOrder reading) {
  if (reading == FLabelReading) return;
  FLabelReading = reading;
  for (platform::TLabel* label :
       {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress})
    ControlChanged(*label);
}

void TMainForm::ApplyLanguage(const std::string& parameter) {
  form::ApplyLanguage(
      LanguageBase, Catalog, Pack,
      {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress, FullCheckBtn, StartBtn},
      parameter);
  SetLabelReading(form::ReadsRightToLeft(LanguageBase) ? ReadingOrder::RightToLeft
                                                       : ReadingOrder::LeftToRight);
}

void TMainForm::SwitchLanguage(const TControl* button) {
  if (button->Tag() == LanguageBase) return;
  // The update run reads the catalog: it is rebuilt only between runs.
  if (UpdateRun && !UpdateRun->Finished()) return;
  std::string parameter;
  if (const int tag = lblStatus->Tag(); tag < 0) {
    parameter = engine::ParameterOf(lblStatus->Caption(), Catalog[-tag]);
  }
  LanguageBase = button->Tag();
  ApplyLanguage(parameter);
}

void TMainForm::engBtnClick(TControl* Sender) {
  SwitchLanguage(Sender ? Sender : engBtn);
}

void TMainForm::secondlangBtnClick(TControl* Sender) {
  SwitchLanguage(Sender ? Sender : secondlangBtn);
}

// --- commands ---

void TMainForm::CloseBtnClick(TControl*) {
  platform::ExitProcess(0);
}

void TMainForm::MinBtnClick(TControl*) {
  // The foreground belongs to the background window: it goes and comes back with it.
  if (MainForm && MainForm->Window()) MainForm->Window()->Minimize();
}

void TMainForm::StartBtnClick(TControl*) {
  platform::StartProgram(LauncherFolder + platform::ToSystemPath(config::AppSettings.GamePath),
                         LauncherFolder);
  EndApplication();
}

void TMainForm::FullCheckBtnClick(TControl*) {
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  StartUpdateRun(true);
}

void TMainForm::OpenAddress(const std::string& link) {
  if (!link.empty()) OpenLink(link);
}

void TMainForm::ForumBtnClick(TControl*) {
  OpenAddress(config::AppSettings.ForumAddress);
}

void TMainForm::FbBtnClick(TControl*) {
  OpenAddress(config::AppSettings.FacebookAddress);
}

void TMainForm::WebsiteBtnClick(TControl*) {
  OpenAddress(config::AppSettings.WebsiteAddress);
}

void TMainForm::AccountBtnClick(TControl*) {
  OpenAddress(config::AppSettings.AccountAddress);
}

void TMainForm::DiscordBtnClick(TControl*) {
  OpenAddress(config::AppSettings.DiscordAddress);
}

// --- messages ---

bool TMainForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_MOVE:
      WMMove();
      return false;
    case WM_NCHITTEST:
      return WMNCHitTest(message);
    default:
      return false;
  }
}

bool TMainForm::WMNCHitTest(TMessage& message) {
  const PopupWindow* window = Window();
  if (!window || !window->Enabled()) return false;
  const std::optional<Rect> at = window->ScreenRect();
  if (!at) return false;
  DragActive =
      !IsBackground() && form::IsDragArea(HitMask, form::LParamX(message.LParam) - at->Left,
                                          form::LParamY(message.LParam) - at->Top);
  if (!IsBackground() && !DragActive) return false;
  message.Result = HTCAPTION;
  return true;
}

void TMainForm::WMMove() {
  const PopupWindow* window = Window();
  if (!window || !window->Enabled()) return;
  if (!IsBackground() && !DragActive) return;
  const std::optional<Rect> at = window->ScreenRect();
  if (!at) return;
  TMainForm* partner = (this == MainForm && MainFormFG) ? MainFormFG : MainForm;
  if (partner && partner != this && partner->Window()) partner->Window()->MoveTo(at->Left, at->Top);
}

TMainForm* CreateForm(TMainForm*& slot, const std::string& launcherFolder) {
  auto* form = new TMainForm();
  if (!launcherFolder.empty()) form->LauncherFolder = launcherFolder;
  slot = form;
  try {
    form->FormCreate(nullptr);
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  form->Show();
  return form;
}

}  // namespace win32window
