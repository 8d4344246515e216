// The launcher's form on Win32. The program makes two of it: MainForm, the background layer (a
// layered window showing the skin's picture with its per-pixel alpha), and MainFormFG on top of
// it, a region window that carries every control of the form data and is cut down to them. The
// two drag as one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Before the engine's headers, which bring the system header (through bzlib.h): its macros bear
// the names of some of these headers' declarations.
#include "platform/Graphics.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"

#include "engine/DownloaderThread.h"
#include "form/Messages.h"
#include "form/Region.h"
#include "form/RunView.h"
#include "form/Taskbar.h"
#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "platform/Image.h"
#include "platform/StringList.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"
#include "skin/PngPack.h"
#include "win32window/TextPainter.h"

namespace win32window {

class LayeredWindow;
class NewsBrowser;
class PopupWindow;
class RegionWindow;
struct MouseEvent;
using TMessage = form::TMessage;

class TMainForm : public platform::TControlHost {
 public:
  // Creates the controls of the form data; FormCreate does the rest.
  TMainForm();
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Creates a control owned by the form, on top of the ones created before it.
  template <typename T>
  T* AddControl(const std::string& name) {
    auto control = std::make_unique<T>();
    T* raw = control.get();
    raw->SetName(name);
    raw->SetHost(this);
    FControls.push_back(std::move(control));
    return raw;
  }
  // The controls in creation order.
  std::vector<platform::TControl*> Controls() const;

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

  // The start-up of this instance: the background window's when it is MainForm, the foreground
  // window's otherwise. Creates the instance's window.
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

  // WM_NCHITTEST and WM_MOVE; true when the form answered.
  bool Dispatch(TMessage& message);
  bool WMNCHitTest(TMessage& message);
  void WMMove();

  void ControlChanged(platform::TControl& control) override;

  // The news panel's events. A document completed (`complete`: the control's ready state is
  // complete, not only one of the page's frames): the panel shows from then on.
  void NewsDocumentComplete(bool complete);
  // A navigation inside the panel; true cancels it (once a page has loaded: the address opens in
  // the default browser instead).
  bool NewsBeforeNavigate2(const std::string& url);
  // The page asks for a new window; true refuses it (once a page has loaded, with a box naming
  // the panel's address).
  bool NewsNewWindow2();

  // The window this instance made (none before FormCreate).
  PopupWindow* Window() const;
  // Shows the window this instance made.
  void Show();
  // The foreground's picture as composed now (the controls over the colour key).
  const platform::Pixels& Picture() const { return FPicture; }
  // The foreground's region as set on its window.
  const form::Region& WindowRegion() const { return FRegion; }
  ReadingOrder LabelReading() const { return FLabelReading; }
  // The visible, enabled control at (x, y) (client coordinates), the topmost one.
  platform::TControl* ControlAt(int x, int y) const;
  // A pointer event of the foreground's window.
  void Mouse(const MouseEvent& event);

  // --- members ---
  form::TaskbarProgress* Taskbar = nullptr;
  platform::TStringList Catalog;
  int LanguageBase = 0;
  skin::TPngPack Pack;
  platform::TBitmap HitMask{platform::TPixelFormat::pf8bit};
  // Shows the update runs in this form's controls; outlives every run.
  std::unique_ptr<form::RunView> UpdateView;
  std::unique_ptr<engine::TDownloaderThread> UpdateRun;
  // A page has completed loading in the news panel.
  bool NewsLoaded = false;
  // The launcher's folder, with a trailing "/": the game's and the stamp's paths start there.
  std::string LauncherFolder;

  // Opens an address with the system's default handler; replaceable for tests.
  static std::function<void(const std::string&)> OpenLink;
  // Ends the application once the game has started or the launcher replaced itself.
  static std::function<void()> EndApplication;

 private:
  bool IsBackground() const;
  void CreateBackground();
  void CreateForeground();
  void BuildRegion();
  void FitRegionToDrawing();
  void CreateNewsPanel();
  bool HasNewsBrowser() const;
  void ShowNewsPanel();
  std::string NewsBrowserAddress() const;
  void StartUpdateRun(bool fullCheck);
  engine::DownloadSettings UpdateSettings(bool fullCheck);
  void SwitchLanguage(const platform::TControl* button);
  void OpenAddress(const std::string& link);
  void SetLabelReading(ReadingOrder reading);
  // Composes the part `area` of the picture again and has the window show it.
  void Redraw(const platform::TRect& area);
  void Hover(platform::TControl* control);

  std::vector<std::unique_ptr<platform::TControl>> FControls;
  std::unique_ptr<LayeredWindow> FLayered;
  std::unique_ptr<RegionWindow> FRegionWindow;
  std::unique_ptr<form::TaskbarProgress> FTaskbar;
  // The news panel's browser control; none where the system has none.
  std::unique_ptr<NewsBrowser> FNewsBrowser;
  platform::Pixels FPicture;
  form::Region FRegion;
  ReadingOrder FLabelReading = ReadingOrder::LeftToRight;
  platform::TControl* FHovered = nullptr;
  platform::TControl* FPressed = nullptr;
};

// The two instances; each is set before its FormCreate runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
// The last hit test fell on a drag area of the foreground window.
extern bool DragActive;

// Creates an instance into `slot` and runs its start-up; an error raised by FormCreate is shown
// and the form's window (when it was made) is shown all the same. The launcher's folder is the
// executable's unless given.
TMainForm* CreateForm(TMainForm*& slot, const std::string& launcherFolder = {});

// The shortcut's description.
inline constexpr char kShortcutDescription[] = "Play Duskhollow";

}  // namespace win32window
