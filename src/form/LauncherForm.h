// The launcher's form as both windows share it: its published parts, its members and its
// handlers, written once. The program makes two instances: the background, which shows only the
// skin's picture, and the foreground on top of it, which carries every control. Each window's
// TMainForm derives from it and gives what differs between window systems through the hooks
// below (the windows themselves, their regions, fonts, the shortcut, the news panel).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Before the engine's headers, which bring the system header on Windows (through bzlib.h): its
// macros bear the names of some of these headers' declarations.
#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "platform/Image.h"
#include "platform/MessageBox.h"
#include "platform/Pixels.h"
#include "platform/StringList.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"
#include "skin/PngPack.h"

#include "engine/DownloaderThread.h"
#include "form/Messages.h"
#include "form/Region.h"
#include "form/RunView.h"
#include "form/Taskbar.h"

namespace form {

// The desktop's own ways, which each window library defines: open an address with the default
// handler, and leave the application's event loop.
void OpenWithDesktop(const std::string& address);
void QuitEventLoop();

// The last hit test fell on a drag area of the foreground window.
extern bool DragActive;

class TLauncherForm {
 public:
  // `controls` owns the form's controls (the window's form itself).
  explicit TLauncherForm(platform::TControlOwner& controls);
  virtual ~TLauncherForm();
  TLauncherForm(const TLauncherForm&) = delete;
  TLauncherForm& operator=(const TLauncherForm&) = delete;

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

  // The background instance, and each instance's partner (none while the other is not made).
  virtual bool IsBackground() const = 0;
  virtual TLauncherForm* Partner() const = 0;

  // Sets the launcher's folder when one is given, runs the start-up and shows the form; an error
  // raised by the start-up is shown and the form is shown all the same.
  void Start(const std::string& launcherFolder);
  // The start-up of this instance: the background window's or the foreground window's.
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

  // WmNcHitTest and WmMove; true when the form answered (the hit test with HtCaption: a press
  // there drags the window). Other messages are left to the window.
  bool HandleMessage(TMessage& message);
  bool WMNCHitTest(TMessage& message);
  void WMMove();

  // The news panel's events. `complete`: the browser's ready state is complete. Each of the
  // other two answers whether the browser's own handling is cancelled.
  void NewsDocumentComplete(bool complete);
  bool NewsBeforeNavigate2(const std::string& url);
  bool NewsNewWindow2();

  // --- members ---
  form::TaskbarProgress* Taskbar = nullptr;
  platform::TStringList Catalog;
  int LanguageBase = 0;
  skin::TPngPack Pack;
  platform::TBitmap HitMask{platform::TPixelFormat::pf8bit};
  // Shows the update runs in this form's controls; outlives every run.
  std::unique_ptr<form::RunView> UpdateView;
  std::unique_ptr<engine::TDownloaderThread> UpdateRun;
  bool NewsLoaded = false;
  // The launcher's folder, with a trailing separator: the game's and the stamp's paths start
  // there.
  std::string LauncherFolder;

  // Opens an address (UTF-8) with the desktop's default handler; replaceable for tests.
  static std::function<void(const std::string&)> OpenLink;
  // Ends the application once the game has started or the launcher replaced itself.
  static std::function<void()> EndApplication;
  // Ends the process at once, as the close button, the window's close and a failed run do.
  static std::function<void()> ExitLauncher;

 protected:
  // --- the window's hooks ---
  // Makes the background's window where the form is not one itself, first of its start-up:
  // whatever fails after it, the foreground's window has its owner and the application its
  // taskbar button.
  virtual void CreateBackgroundWindow() {}
  // The background's start-up, once the settings are loaded: before anything shows.
  virtual void SettingsLoaded() {}
  // Writes the desktop shortcut named `name` (settings allow it).
  virtual void CreateShortcut(const std::string& name) = 0;
  // Makes the background's window show `premultiplied` with its per-pixel alpha.
  virtual void ShowLayeredPicture(const platform::Pixels& premultiplied) = 0;
  // Drops what the window holds beside the controls once the background has dropped them.
  virtual void DropWindowParts() {}
  // Makes the foreground's window (before its controls are prepared).
  virtual void CreateForegroundWindow() {}
  // Registers the skin's fonts for the labels.
  virtual void RegisterFonts() = 0;
  // The foreground's region as laid out from its controls.
  virtual void SetWindowRegion(const Region& region) = 0;
  // Paints the foreground and cuts its region to the pixels it draws.
  virtual void FitRegionToDrawing() = 0;
  // The taskbar progress of the application's button; none where the desktop has none.
  virtual std::unique_ptr<TaskbarProgress> CreateTaskbar() = 0;
  // Creates the news panel, hidden, over the panel's place.
  virtual void CreateNewsPanel() = 0;
  virtual bool HasNewsBrowser() const = 0;
  // Shows the loaded news panel in front of its place, inside the region.
  virtual void ShowNewsPanel() = 0;
  // The address the news panel shows.
  virtual std::string NewsBrowserAddress() const = 0;
  // The labels' reading order.
  virtual void SetLabelsReading(bool rightToLeft) = 0;
  // Minimises this (the background) window; the foreground goes with it.
  virtual void MinimizeWindow() = 0;
  virtual bool WindowEnabled() const = 0;
  // The window's rectangle on the screen; none before the window is made.
  virtual std::optional<platform::TRect> WindowRect() const = 0;
  // Moves the window's top-left corner to follow its partner.
  virtual void MoveWindowTo(int left, int top) = 0;
  virtual void ShowForm() = 0;

  platform::TControlOwner& FOwner;

 private:
  void CreateBackground();
  void CreateForeground();
  void DropParts();
  void StartUpdateRun(bool fullCheck);
  engine::DownloadSettings UpdateSettings(bool fullCheck);
  void SwitchLanguage(const platform::TControl* button);
  void OpenAddress(const std::string& link);

  std::unique_ptr<TaskbarProgress> FTaskbar;
};

}  // namespace form
