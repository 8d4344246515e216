#include "window/MainForm.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "config/Settings.h"
#include "engine/Stamp.h"
#include "engine/StatusText.h"
#include "form/Language.h"
#include "form/Premultiply.h"
#include "form/Region.h"
#include "form/RunSettings.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/QtPixels.h"
#include "window/DesktopIcon.h"
#include "window/Fonts.h"
#include "window/FormData.h"
#include "window/LauncherEntry.h"
#include "window/NewsPage.h"

namespace window {

using form::HtCaption;
using form::LParamX;
using form::LParamY;
using form::RunControls;
using form::RunView;
using form::TaskbarProgress;
using form::TMessage;
using form::WmMove;
using form::WmNcHitTest;
using platform::TControl;
using platform::TPngImage;

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool DragActive = false;

std::function<void(const QUrl&)> TMainForm::OpenLink = [](const QUrl& url) {
  QDesktopServices::openUrl(url);
};
std::function<void()> TMainForm::EndApplication = [] {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
};

namespace {

constexpr int kBackgroundImage = -1;
const QString kShortcutDescription = QStringLiteral("Play Duskhollow");
const QColor kWhite(255, 255, 255);

// The name of the launcher's desktop entry (without ".desktop"), which also names the
// application to the desktop and on the launcher-entry bus.
QString DesktopEntryName() {
  const std::string& name = config::AppSettings.ShortcutName;
  return QString::fromStdString(name.empty() ? platform::ExecutableName() : name);
}

// The icon the shortcut shows: the skin's background picture, written into the user's icon folder.
QString LauncherIconPath(const QString& name) {
  skin::TPngPack pack(1);
  TPngImage picture;
  pack.GetImage(kBackgroundImage, &picture);
  return WriteLauncherIcon(platform::ToQImage(picture.Surface()), name);
}

}  // namespace

bool WebEngineCanStart() {
  // The web engine ends the whole process when it runs as root with its sandbox on, and it does
  // not switch the sandbox off by itself: only the user can.
  if (geteuid() != 0) return true;
  return qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == QStringLiteral("1") ||
         qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
             .contains(QStringLiteral("--no-sandbox"));
}

TMainForm::TMainForm(QWidget* owner) : TForm(owner), LauncherFolder(platform::ExecutableFolder()) {
  BuildFormData(*this);
}

TMainForm::~TMainForm() {
  delete NewsBrowser;
  NewsBrowser = nullptr;
  UpdateRun.reset();
  HitMask.SetSize(0, 0);
  Catalog.Clear();
  if (MainFormFG == this) MainFormFG = nullptr;
  if (MainForm == this) MainForm = nullptr;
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
  // Docks match the windows and the taskbar progress to the desktop entry of this name; set
  // before the windows appear.
  QGuiApplication::setDesktopFileName(DesktopEntryName());
  const config::Settings& settings = config::AppSettings;
  if (!settings.SkipShortcut && !settings.ShortcutName.empty()) {
    const QString name = QString::fromStdString(settings.ShortcutName);
    CreateDesktopIcon(QString::fromStdString(platform::ExecutablePath()), name,
                      QString::fromStdString(LauncherFolder), kShortcutDescription,
                      LauncherIconPath(name));
  }
  Pack.Load(1);
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  setFixedSize(picture.Width(), picture.Height());
  UpdateLayeredWindow(platform::ToQImage(form::PremultiplyPicture(picture.Surface())));
  DestroyControls();
  delete Panel1;
  background = nullptr;
  file_progress = total_progress = nullptr;
  CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = nullptr;
  engBtn = secondlangBtn = WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
  downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
  Panel1 = nullptr;
}

void TMainForm::CreateForeground() {
  Pack.Load(1);
  RegisterSkinFonts();
  ApplyLanguage({});
  BuildRegion();
  SetColor(kWhite);
  SetTransparentColor(true, kWhite);
  FitRegionToDrawing();
  FTaskbar =
      LauncherEntryProgress::Create(LauncherEntryUri(DesktopEntryFileName(DesktopEntryName())));
  Taskbar = FTaskbar.get();
  if (Taskbar) Taskbar->SetProgressState(TaskbarProgress::State::NoProgress);
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  form::BuildDragMask(HitMask, width(), height(), Controls());
  CreateNewsPanel();
  StartUpdateRun(false);
}

void TMainForm::BuildRegion() {
  TPngImage picture;
  Pack.GetImage(kBackgroundImage, &picture);
  background->Picture()->Assign(picture);
  // The hidden news panel shows nothing: its place joins the region when a page has loaded.
  setMask(ToQRegion(form::WindowRegion(Controls(), background, platform::TRect{})));
}

void TMainForm::FitRegionToDrawing() {
  // Where the form colour shows, the player sees the window below: such pixels are transparent to
  // the mouse as well as to the eye.
  setMask(mask() & ToQRegion(form::OpaqueRegion(platform::FromQImage(Render()))));
}

void TMainForm::CreateNewsPanel() {
  NewsLoaded = false;
  delete NewsBrowser;
  NewsBrowser = nullptr;
  if (!WebEngineCanStart()) return;
  NewsBrowser = new QWebEngineView(this);
  FNewsPage = new NewsPage(NewsBrowser);
  NewsBrowser->setPage(FNewsPage);
  // Requests for new windows must reach NewsNewWindow2, which refuses them.
  FNewsPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  NewsBrowser->setGeometry(Panel1->geometry());
  connect(FNewsPage, &QWebEnginePage::loadFinished, this,
          [this](bool ok) { NewsDocumentComplete(ok); });
  FNewsPage->OnBeforeNavigate = [this](const QUrl& url) { return NewsBeforeNavigate2(url); };
  FNewsPage->OnNewWindow = [this] { NewsNewWindow2(); };
  NewsBrowser->hide();
  if (!config::AppSettings.NewsAddress.empty())
    NewsBrowser->load(QUrl(QString::fromStdString(config::AppSettings.NewsAddress)));
}

engine::DownloadSettings TMainForm::UpdateSettings(bool fullCheck) {
  return form::RunSettings(
      fullCheck, Catalog, total_progress->Max(), LauncherFolder,
      [] { MainForm ? MainForm->CloseBtnClick(nullptr) : platform::ExitProcess(0); },
      [] { EndApplication(); });
}

void TMainForm::StartUpdateRun(bool fullCheck) {
  if (!UpdateView) {
    UpdateView =
        std::make_unique<RunView>(RunControls{lblStatus, downloadStatus, speedStatus, file_progress,
                                              total_progress, StartBtn, FullCheckBtn, &Taskbar});
  }
  auto run = std::make_unique<engine::TDownloaderThread>(UpdateSettings(fullCheck), *UpdateView,
                                                         config::AppSettings.UpdateStamp);
  UpdateRun = std::move(run);
  UpdateRun->Start();
}

// --- language ---

void TMainForm::ApplyLanguage(const std::string& parameter) {
  form::ApplyLanguage(
      LanguageBase, Catalog, Pack,
      {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress, FullCheckBtn, StartBtn},
      parameter);
  SetLabelDirection(form::ReadsRightToLeft(LanguageBase) ? Qt::RightToLeft : Qt::LeftToRight);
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
  if (MainForm) MainForm->showMinimized();
}

void TMainForm::changeEvent(QEvent* event) {
  TForm::changeEvent(event);
  // The foreground window belongs to the main form: it goes and comes back with it.
  if (event->type() != QEvent::WindowStateChange || !IsBackground() || !MainFormFG) return;
  if (windowState() & Qt::WindowMinimized)
    MainFormFG->hide();
  else if (!MainFormFG->isVisible())
    MainFormFG->show();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  event->accept();
  CloseBtnClick(nullptr);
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
  if (!link.empty()) OpenLink(QUrl(QString::fromStdString(link)));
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

void TMainForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WmMove:
      WMMove();
      return;
    case WmNcHitTest:
      WMNCHitTest(message);
      return;
    default:
      TForm::Dispatch(message);
  }
}

void TMainForm::WMNCHitTest(TMessage& message) {
  if (!isEnabled()) return;
  QRect window;
  GetWindowRect(window);
  DragActive = !IsBackground() && form::IsDragArea(HitMask, LParamX(message.LParam) - window.left(),
                                                   LParamY(message.LParam) - window.top());
  if (IsBackground() || DragActive)
    message.Result = HtCaption;
  else
    TForm::Dispatch(message);
}

void TMainForm::WMMove() {
  if (!isEnabled()) return;
  if (!IsBackground() && !DragActive) return;
  QRect window;
  if (!GetWindowRect(window)) return;
  TMainForm* partner = (this == MainForm && MainFormFG) ? MainFormFG : MainForm;
  if (partner && partner != this) partner->SetWindowPos(window.left(), window.top());
}

// --- news panel ---

void TMainForm::NewsDocumentComplete(bool ok) {
  if (!ok || !NewsBrowser) return;
  NewsLoaded = true;
  setMask(mask() + (Panel1->geometry() & rect()));
  NewsBrowser->show();
  Panel1->lower();
  NewsBrowser->raise();
  update();
}

bool TMainForm::NewsBeforeNavigate2(const QUrl& url) {
  if (!NewsLoaded) return false;
  OpenLink(url);
  return true;
}

void TMainForm::NewsNewWindow2() {
  if (!NewsLoaded || !NewsBrowser) return;
  platform::MessageBox(NewsBrowser->url().toString().toStdString(), "NewWindow2",
                       platform::MessageIcon::Information);
}

TMainForm* CreateForm(TMainForm*& slot, QWidget* owner, const std::string& launcherFolder) {
  auto* form = new TMainForm(owner);
  if (!launcherFolder.empty()) form->LauncherFolder = launcherFolder;
  slot = form;
  try {
    form->FormCreate(nullptr);
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  form->CenterOnScreen();
  form->show();
  return form;
}

}  // namespace window
