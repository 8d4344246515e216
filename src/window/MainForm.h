// The launcher's form. The program makes two of it: MainForm, the background window that shows
// only the skin's picture with its soft per-pixel transparency, and MainFormFG on top of it,
// which carries every control and is cut down to them. The two drag as one.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "engine/DownloaderThread.h"
#include "form/RunView.h"
#include "form/Taskbar.h"
#include "platform/Graphics.h"
#include "platform/Image.h"
#include "platform/StringList.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"
#include "skin/PngPack.h"
#include "window/Form.h"

class QWebEngineView;

namespace window {

class NewsPage;

class TMainForm : public TForm {
 public:
  // Creates the controls of the form data; FormCreate does the rest.
  explicit TMainForm(QWidget* owner = nullptr);
  ~TMainForm() override;

  // --- published parts, in creation order ---
  platform::TImage* background = nullptr;
  skin::TALProgressBar* file_progress = nullptr;
  skin::TImgBtn* CloseBtn = nullptr;
  skin::TALProgressBar* total_progress = nullptr;
  skin::TImgBtn* MinBtn = nullptr;
  skin::TImgBtn* ForumBtn = nullptr;
  skin::TImgBtn* FbBtn = nullptr;
  platform::TLabel* downloadStatus = nullptr;
  skin::TImgBtn* StartBtn = nullptr;
  skin::TImgBtn* FullCheckBtn = nullptr;
  platform::TLabel* lblStatus = nullptr;
  skin::TImgBtn* engBtn = nullptr;
  skin::TImgBtn* secondlangBtn = nullptr;
  platform::TLabel* speedStatus = nullptr;
  platform::TLabel* fileProgress = nullptr;
  platform::TLabel* totalProgress = nullptr;
  skin::TImgBtn* WebsiteBtn = nullptr;
  skin::TImgBtn* AccountBtn = nullptr;
  skin::TImgBtn* DiscordBtn = nullptr;
  TPanel* Panel1 = nullptr;

  // The start-up of this instance: the background window's when it is MainForm, the foreground
  // window's otherwise.
  void FormCreate(platform::TControl* Sender);

  void CloseBtnClick(platform::TControl* Sender);
  void MinBtnClick(platform::TControl* Sender);
  void StartBtnClick(platform::TControl* Sender);
  void FullCheckBtnClick(platform::TControl* Sender);
  void ForumBtnClick(platform::TControl* Sender);
  void FbBtnClick(platform::TControl* Sender);
  void WebsiteBtnClick(platform::TControl* Sender);
  void AccountBtnClick(platform::TControl* Sender);
  void DiscordBtnClick(platform::TControl* Sender);
  void engBtnClick(platform::TControl* Sender);
  void secondlangBtnClick(platform::TControl* Sender);

  // Fills Catalog for LanguageBase and applies it to the labels and the two large buttons;
  // `parameter` follows a status text whose lblStatus Tag is negative.
  void ApplyLanguage(const std::string& parameter);

  void Dispatch(form::TMessage& message) override;
  void WMNCHitTest(form::TMessage& message);
  void WMMove();

  // The news panel's events.
  void NewsDocumentComplete(bool ok);
  bool NewsBeforeNavigate2(const QUrl& url);
  void NewsNewWindow2();

  // --- members ---
  form::TaskbarProgress* Taskbar = nullptr;
  platform::TStringList Catalog;
  int LanguageBase = 0;
  skin::TPngPack Pack;
  platform::TBitmap HitMask{platform::TPixelFormat::pf8bit};
  // Shows the update runs in this form's controls; outlives every run.
  std::unique_ptr<form::RunView> UpdateView;
  std::unique_ptr<engine::TDownloaderThread> UpdateRun;
  // None when the web engine cannot start here (see WebEngineCanStart): the panel stays hidden.
  QWebEngineView* NewsBrowser = nullptr;
  bool NewsLoaded = false;
  // The launcher's folder, with a trailing "/": the game's and the stamp's paths start there.
  std::string LauncherFolder;

  // Opens an address with the desktop's default handler; replaceable for tests.
  static std::function<void(const QUrl&)> OpenLink;
  // Ends the application once the game has started or the launcher replaced itself.
  static std::function<void()> EndApplication;

 protected:
  void changeEvent(QEvent* event) override;
  // The desktop's close (its title-bar menu, Alt+F4) on either window ends the launcher as the
  // close button does.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool IsBackground() const;
  void CreateBackground();
  void CreateForeground();
  void BuildRegion();
  void FitRegionToDrawing();
  void CreateNewsPanel();
  void StartUpdateRun(bool fullCheck);
  engine::DownloadSettings UpdateSettings(bool fullCheck);
  void SwitchLanguage(const platform::TControl* button);
  void OpenAddress(const std::string& link);

  std::unique_ptr<form::TaskbarProgress> FTaskbar;
  NewsPage* FNewsPage = nullptr;
};

// The two instances; each is set before its FormCreate runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
// The last hit test fell on a drag area of the foreground window.
extern bool DragActive;

// Whether the news panel's web engine can start in this process: not as root with its sandbox
// on (the user may switch it off with QTWEBENGINE_DISABLE_SANDBOX=1).
bool WebEngineCanStart();

// Creates an instance into `slot` and runs its start-up; an error raised by FormCreate is shown
// and the form is shown all the same. The launcher's folder is the executable's unless given.
TMainForm* CreateForm(TMainForm*& slot, QWidget* owner, const std::string& launcherFolder = {});

}  // namespace window
