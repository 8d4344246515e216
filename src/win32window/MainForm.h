// The launcher's form on Win32. The program makes two of it: MainForm, the background layer (a
// layered window showing the skin's picture with its per-pixel alpha), and MainFormFG on top of
// it, a region window that carries every control of the form data and is cut down to them. The
// two drag as one. The handlers are the shared form's (form::TLauncherForm); this class gives it
// the Win32 windows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Before the engine's headers, which bring the system header (through bzlib.h): its macros bear
// the names of some of these headers' declarations.
#include "platform/Graphics.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"

#include "form/LauncherForm.h"
#include "platform/Controls.h"
#include "win32window/TextPainter.h"

namespace win32window {

class LayeredWindow;
class NewsBrowser;
class PopupWindow;
class RegionWindow;
struct MouseEvent;
using TMessage = form::TMessage;

class TMainForm : public platform::TControlOwner, public form::TLauncherForm {
 public:
  // Creates the controls of the form data; FormCreate does the rest.
  TMainForm();
  ~TMainForm() override;

  bool IsBackground() const override;
  form::TLauncherForm* Partner() const override;

  void ControlChanged(platform::TControl& control) override;

  // The window this instance made (none before FormCreate).
  PopupWindow* Window() const;
  // The foreground's picture as composed now (the controls over the colour key).
  const platform::Pixels& Picture() const { return FPicture; }
  // The foreground's region as set on its window.
  const form::Region& WindowRegion() const { return FRegion; }
  ReadingOrder LabelReading() const { return FLabelReading; }
  // A pointer event of the foreground's window.
  void Mouse(const MouseEvent& event);

  // Makes the run's taskbar progress on the background's button (through ITaskbarList3);
  // replaceable for tests.
  static std::function<std::unique_ptr<form::TaskbarProgress>(PopupWindow& button)> MakeTaskbar;

 protected:
  void CreateBackgroundWindow() override;
  void CreateShortcut(const std::string& name) override;
  void ShowLayeredPicture(const platform::Pixels& premultiplied) override;
  void CreateForegroundWindow() override;
  void RegisterFonts() override;
  void SetWindowRegion(const form::Region& region) override;
  void FitRegionToDrawing() override;
  std::unique_ptr<form::TaskbarProgress> CreateTaskbar() override;
  void CreateNewsPanel() override;
  bool HasNewsBrowser() const override;
  void ShowNewsPanel() override;
  std::string NewsBrowserAddress() const override;
  void SetLabelsReading(bool rightToLeft) override;
  void MinimizeWindow() override;
  bool WindowEnabled() const override;
  std::optional<platform::TRect> WindowRect() const override;
  void MoveWindowTo(int left, int top) override;
  void ShowForm() override;

 private:
  // Composes the part `area` of the picture again and has the window show it.
  void Redraw(const platform::TRect& area);
  // Cuts the foreground's window to FRegion.
  void ApplyRegion();

  std::unique_ptr<LayeredWindow> FLayered;
  std::unique_ptr<RegionWindow> FRegionWindow;
  // The news panel's browser control; none where the system has none.
  std::unique_ptr<NewsBrowser> FNewsBrowser;
  platform::Pixels FPicture;
  form::Region FRegion;
  ReadingOrder FLabelReading = ReadingOrder::LeftToRight;
};

// The two instances; each is set before its FormCreate runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
using form::DragActive;

// Creates an instance into `slot` and runs its start-up; an error raised by FormCreate is shown
// and the form's window (when it was made) is shown all the same. The launcher's folder is the
// executable's unless given.
TMainForm* CreateForm(TMainForm*& slot, const std::string& launcherFolder = {});

// The shortcut's description.
inline constexpr char kShortcutDescription[] = "Play Duskhollow";

}  // namespace win32window
