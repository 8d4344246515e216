/*
 * Drives both launcher windows from one class, branching on IsBackground. The background's
 * start-up loads the shared settings and the update stamp, shows the picture and drops its
 * controls. The foreground's start-up prepares the controls, region, hit mask and news panel, then
 * starts the update run. That run takes the stamp from the shared settings, so the background has
 * to start first. Hit tests and move messages keep the two windows together through Partner and
 * DragActive, while links and exits go through replaceable static functions.
 */
#include "form/LauncherForm.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "config/Settings.h"
#include "engine/Stamp.h"
#include "engine/StatusText.h"
#include "form/FormData.h"
#include "form/Language.h"
#include "form/Premultiply.h"
#include "form/RunSettings.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

// On Windows the engine's headers bring the system header, whose macro of this name would hide
// the platform's.
#undef MessageBox

namespace form {

using platform::TControl;
using platform::TPngImage;

bool DragActive = false;

std::function<void(const std::string&)> TLauncherForm::OpenLink = [](const std::string& address) {
  OpenWithDesktop(address);
};
std::function<void()> TLauncherForm::EndApplication = [] { QuitEventLoop(); };
std::function<void()> TLauncherForm::ExitLauncher = [] { platform::ExitProcess(0); };

namespace {

constexpr int kBackgroundImage = -1;

// The addresses a news page's link may hand to the desktop. The page comes from outside: a file,
// a share or a program named by it would be opened, or run, by the system's handler.
bool IsWebAddress(const std::string& address) {
  for (const std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (address.size() > scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), address.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return true;
  }
  return false;
}

}  // namespace

TLauncherForm::TLauncherForm(platform::TControlOwner& controls)
    : LauncherFolder(platform::ExecutableFolder()), FOwner(controls) {}

TLauncherForm::~TLauncherForm() {
  // The run writes into the controls and the taskbar: it ends before they go.
  UpdateRun.reset();
}

void TLauncherForm::Start(const std::string& launcherFolder) {
  if (!launcherFolder.empty()) LauncherFolder = launcherFolder;
  try {
    FormCreate(nullptr);
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  ShowForm();
}

void TLauncherForm::FormCreate(TControl*) {
  if (IsBackground())
    CreateBackground();
  else
    CreateForeground();
}

void TLauncherForm::CreateBackground() {
  CreateBackgroundWindow();
  config::LoadStartupData();
  // The stamp's path is built from GamePath, so it can be read only after the settings are loaded.
  engine::ReadStamp(engine::StampFilePath(LauncherFolder, config::AppSettings.GamePath),
                    config::AppSettings.UpdateStamp);
  SettingsLoaded();
  const config::Settings& settings = config::AppSettings;
  if (!settings.SkipShortcut && !settings.ShortcutName.empty())
    CreateShortcut(settings.ShortcutName);
  Pack.Load(1);
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  ShowLayeredPicture(PremultiplyPicture(picture.Surface()));
  // The background shows only its picture: the controls live on the foreground.
  FOwner.DestroyControls();
  DropWindowParts();
  DropParts();
}

// Clears the published pointers, which would dangle once the owner has destroyed the controls.
// Code running on the background afterwards must not use them.
void TLauncherForm::DropParts() {
  background = nullptr;
  file_progress = total_progress = nullptr;
  CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = nullptr;
  engBtn = secondlangBtn = WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
  downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
}

void TLauncherForm::CreateForeground() {
  CreateForegroundWindow();
  // The pack and the fonts come before ApplyLanguage, which takes the button pictures from the one
  // and sets a face the other may provide.
  Pack.Load(1);
  RegisterFonts();
  ApplyLanguage({});
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  background->Picture()->Assign(picture);
  // The hidden news panel shows nothing: its place joins the region when a page has loaded.
  SetWindowRegion(WindowRegion(FOwner.Controls(), background, platform::TRect{}));
  FitRegionToDrawing();
  FTaskbar = CreateTaskbar();
  Taskbar = FTaskbar.get();
  if (Taskbar) Taskbar->SetProgressState(TaskbarProgress::State::NoProgress);
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  // The mask covers the form's 849 by 645 area in window coordinates; WMNCHitTest looks points up
  // in it.
  BuildDragMask(HitMask, kFormWidth, kFormHeight, FOwner.Controls());
  // Cleared before the panel exists, so that its first navigation is let through by
  // NewsBeforeNavigate2.
  NewsLoaded = false;
  CreateNewsPanel();
  // Comes last because the run reports into the labels, bars, buttons and taskbar prepared above.
  StartUpdateRun(false);
}

engine::DownloadSettings TLauncherForm::UpdateSettings(bool fullCheck) {
  // The lambdas look up the static functions when called, so a replacement set after the run has
  // started still takes effect.
  return RunSettings(
      fullCheck, Catalog, total_progress->Max(), LauncherFolder, [] { ExitLauncher(); },
      [] { EndApplication(); });
}

// Starts an update run, at start-up or for a full check. The view is made once and reused, because
// each run keeps working with it by reference.
void TLauncherForm::StartUpdateRun(bool fullCheck) {
  if (!UpdateView) {
    UpdateView =
        std::make_unique<RunView>(RunControls{lblStatus, downloadStatus, speedStatus, file_progress,
                                              total_progress, StartBtn, FullCheckBtn, &Taskbar});
  }
  // The assignment destroys the previous run object before Start is called on the new one.
  UpdateRun = std::make_unique<engine::TDownloaderThread>(UpdateSettings(fullCheck), *UpdateView,
                                                          config::AppSettings.UpdateStamp);
  UpdateRun->Start();
}

// --- language ---

void TLauncherForm::ApplyLanguage(const std::string& parameter) {
  form::ApplyLanguage(
      LanguageBase, Catalog, Pack,
      {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress, FullCheckBtn, StartBtn},
      parameter);
  SetLabelsReading(ReadsRightToLeft(LanguageBase));
}

void TLauncherForm::SwitchLanguage(const TControl* button) {
  if (button->Tag() == LanguageBase) return;
  // The update run reads the catalog: it is rebuilt only between runs.
  if (UpdateRun && !UpdateRun->Finished()) return;
  std::string parameter;
  // A negative tag means the caption carries a parameter. It is recovered by comparing the caption
  // with the old language's entry, so this must happen before ApplyLanguage refills Catalog.
  if (const int tag = lblStatus->Tag(); tag < 0) {
    parameter = engine::ParameterOf(lblStatus->Caption(), Catalog[-tag]);
  }
  LanguageBase = button->Tag();
  ApplyLanguage(parameter);
}

// A null sender counts as a press of this button, whose Tag of 0 is the language base to switch
// to.
void TLauncherForm::engBtnClick(TControl* Sender) {
  SwitchLanguage(Sender ? Sender : engBtn);
}

// Works as engBtnClick does, with the base 100 from this button's Tag.
void TLauncherForm::secondlangBtnClick(TControl* Sender) {
  SwitchLanguage(Sender ? Sender : secondlangBtn);
}

// --- commands ---

void TLauncherForm::CloseBtnClick(TControl*) {
  ExitLauncher();
}

void TLauncherForm::MinBtnClick(TControl*) {
  // The foreground hands the request to its background partner, and nothing happens while there is
  // none.
  if (TLauncherForm* main = IsBackground() ? this : Partner()) main->MinimizeWindow();
}

void TLauncherForm::StartBtnClick(TControl*) {
  platform::StartProgram(LauncherFolder + platform::ToSystemPath(config::AppSettings.GamePath),
                         LauncherFolder);
  // Leaves the event loop, where the close button ends the process at once.
  EndApplication();
}

void TLauncherForm::FullCheckBtnClick(TControl*) {
  // Both buttons go off before the run starts, so that neither the game nor a second check is
  // started over it.
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  StartUpdateRun(true);
}

void TLauncherForm::OpenAddress(const std::string& link) {
  // An address left empty in the settings makes its button do nothing.
  if (!link.empty()) OpenLink(link);
}

void TLauncherForm::ForumBtnClick(TControl*) {
  OpenAddress(config::AppSettings.ForumAddress);
}

void TLauncherForm::FbBtnClick(TControl*) {
  OpenAddress(config::AppSettings.FacebookAddress);
}

void TLauncherForm::WebsiteBtnClick(TControl*) {
  OpenAddress(config::AppSettings.WebsiteAddress);
}

void TLauncherForm::AccountBtnClick(TControl*) {
  OpenAddress(config::AppSettings.AccountAddress);
}

void TLauncherForm::DiscordBtnClick(TControl*) {
  OpenAddress(config::AppSettings.DiscordAddress);
}

// --- messages ---

bool TLauncherForm::HandleMessage(TMessage& message) {
  switch (message.Msg) {
    case WmMove:
      WMMove();
      return false;
    case WmNcHitTest:
      return WMNCHitTest(message);
    default:
      return false;
  }
}

// Answers whether a press at this point drags the window. The message carries screen coordinates,
// so the window's corner is subtracted first: a point at (500, 300) on a window at (400, 200)
// looks up (100, 100) in the mask. The background counts as caption everywhere and leaves
// DragActive false.
bool TLauncherForm::WMNCHitTest(TMessage& message) {
  if (!WindowEnabled()) return false;
  const std::optional<platform::TRect> at = WindowRect();
  if (!at) return false;
  DragActive = !IsBackground() && IsDragArea(HitMask, LParamX(message.LParam) - at->Left,
                                             LParamY(message.LParam) - at->Top);
  // Outside the drag areas the window's own hit test decides, which lets the controls receive the
  // mouse.
  if (!IsBackground() && !DragActive) return false;
  message.Result = HtCaption;
  return true;
}

void TLauncherForm::WMMove() {
  if (!WindowEnabled()) return;
  // The background passes on each move, the foreground only one begun on a drag area. Without this
  // check, a foreground moved by its partner would send the move back.
  if (!IsBackground() && !DragActive) return;
  const std::optional<platform::TRect> at = WindowRect();
  if (!at) return;
  TLauncherForm* partner = Partner();
  if (partner && partner != this) partner->MoveWindowTo(at->Left, at->Top);
}

// --- news panel ---

void TLauncherForm::NewsDocumentComplete(bool complete) {
  if (!complete || !HasNewsBrowser()) return;
  NewsLoaded = true;
  ShowNewsPanel();
}

bool TLauncherForm::NewsBeforeNavigate2(const std::string& url) {
  // Navigation passes until the page has loaded. Afterwards each one is cancelled, and only web
  // and mail addresses go on to the desktop.
  if (!NewsLoaded) return false;
  if (IsWebAddress(url)) OpenLink(url);
  return true;
}

bool TLauncherForm::NewsNewWindow2() {
  if (!NewsLoaded || !HasNewsBrowser()) return false;
  platform::MessageBox(NewsBrowserAddress(), "NewWindow2", platform::MessageIcon::Information);
  return true;
}

}  // namespace form
