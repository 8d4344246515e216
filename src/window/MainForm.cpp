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
#include "form/Region.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/QtPixels.h"
#include "window/DesktopIcon.h"
#include "window/Fonts.h"
#include "window/FormData.h"
#include "window/LauncherEntry.h"
#include "window/NewsPage.h"

namespace window {

using form::TaskbarProgress;
using form::TMessage;
using platform::TPngImage;

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

}  // namespace window

namespace form {

void OpenWithDesktop(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void QuitEventLoop() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

}  // namespace form

namespace window {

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

TMainForm::TMainForm(QWidget* owner)
    : TForm(owner), form::TLauncherForm(static_cast<TControlOwner&>(*this)) {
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

form::TLauncherForm* TMainForm::Partner() const {
  return IsBackground() ? MainFormFG : MainForm;
}

// --- background ---

void TMainForm::SettingsLoaded() {
  // Docks match the windows and the taskbar progress to the desktop entry of this name; set
  // before the windows appear.
  QGuiApplication::setDesktopFileName(DesktopEntryName());
}

void TMainForm::CreateShortcut(const std::string& shortcutName) {
  const QString name = QString::fromStdString(shortcutName);
  CreateDesktopIcon(QString::fromStdString(platform::ExecutablePath()), name,
                    QString::fromStdString(LauncherFolder), kShortcutDescription,
                    LauncherIconPath(name));
}

void TMainForm::ShowLayeredPicture(const platform::Pixels& premultiplied) {
  setFixedSize(premultiplied.Width, premultiplied.Height);
  UpdateLayeredWindow(platform::ToQImage(premultiplied));
}

void TMainForm::DropWindowParts() {
  delete Panel1;
  Panel1 = nullptr;
  update();
}

// --- foreground ---

void TMainForm::RegisterFonts() {
  RegisterSkinFonts();
}

void TMainForm::SetWindowRegion(const form::Region& region) {
  setMask(ToQRegion(region));
}

void TMainForm::FitRegionToDrawing() {
  SetColor(kWhite);
  SetTransparentColor(true, kWhite);
  // Where the form colour shows, the player sees the window below: such pixels are transparent to
  // the mouse as well as to the eye.
  setMask(mask() & ToQRegion(form::OpaqueRegion(platform::FromQImage(Render()))));
}

std::unique_ptr<TaskbarProgress> TMainForm::CreateTaskbar() {
  return LauncherEntryProgress::Create(LauncherEntryUri(DesktopEntryFileName(DesktopEntryName())));
}

void TMainForm::CreateNewsPanel() {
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
  FNewsPage->OnBeforeNavigate = [this](const QUrl& url) {
    return NewsBeforeNavigate2(url.toString(QUrl::FullyEncoded).toStdString());
  };
  // The page opens no window in any case.
  FNewsPage->OnNewWindow = [this] { NewsNewWindow2(); };
  NewsBrowser->hide();
  if (!config::AppSettings.NewsAddress.empty())
    NewsBrowser->load(QUrl(QString::fromStdString(config::AppSettings.NewsAddress)));
}

bool TMainForm::HasNewsBrowser() const {
  return NewsBrowser != nullptr;
}

void TMainForm::ShowNewsPanel() {
  setMask(mask() + (Panel1->geometry() & rect()));
  NewsBrowser->show();
  Panel1->lower();
  NewsBrowser->raise();
  update();
}

std::string TMainForm::NewsBrowserAddress() const {
  return NewsBrowser ? NewsBrowser->url().toString().toStdString() : std::string();
}

void TMainForm::SetLabelsReading(bool rightToLeft) {
  SetLabelDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

// --- window ---

void TMainForm::MinimizeWindow() {
  showMinimized();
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

void TMainForm::Dispatch(TMessage& message) {
  // A disabled window answers no hit test.
  if (!HandleMessage(message) && isEnabled()) TForm::Dispatch(message);
}

bool TMainForm::WindowEnabled() const {
  return isEnabled();
}

std::optional<platform::TRect> TMainForm::WindowRect() const {
  QRect window;
  if (!GetWindowRect(window)) return std::nullopt;
  return platform::TRect{window.left(), window.top(), window.left() + window.width(),
                         window.top() + window.height()};
}

void TMainForm::MoveWindowTo(int left, int top) {
  SetWindowPos(left, top);
}

void TMainForm::ShowForm() {
  CenterOnScreen();
  show();
}

TMainForm* CreateForm(TMainForm*& slot, QWidget* owner, const std::string& launcherFolder) {
  auto* form = new TMainForm(owner);
  slot = form;
  form->Start(launcherFolder);
  return form;
}

}  // namespace window
