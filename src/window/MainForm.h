// The launcher's form on Qt. The program makes two of it: MainForm, the background window that
// shows only the skin's picture with its soft per-pixel transparency, and MainFormFG on top of
// it, which carries every control and is cut down to them. The two drag as one. The handlers are
// the shared form's (form::TLauncherForm); this class gives it the Qt windows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "form/LauncherForm.h"
#include "window/Form.h"

class QWebEngineView;

namespace window {

class NewsPage;

class TMainForm : public TForm, public form::TLauncherForm {
 public:
  // Creates the controls of the form data; FormCreate does the rest.
  explicit TMainForm(QWidget* owner = nullptr);
  ~TMainForm() override;

  // The news panel's place (a published part of this window's form data).
  TPanel* Panel1 = nullptr;

  bool IsBackground() const override;
  form::TLauncherForm* Partner() const override;

  void Dispatch(form::TMessage& message) override;

  // None when the web engine cannot start here (see WebEngineCanStart): the panel stays hidden.
  QWebEngineView* NewsBrowser = nullptr;

 protected:
  void changeEvent(QEvent* event) override;
  // The desktop's close (its title-bar menu, Alt+F4) on either window ends the launcher as the
  // close button does.
  void closeEvent(QCloseEvent* event) override;

  void SettingsLoaded() override;
  void CreateShortcut(const std::string& name) override;
  void ShowLayeredPicture(const platform::Pixels& premultiplied) override;
  void DropWindowParts() override;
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
  NewsPage* FNewsPage = nullptr;
};

// The two instances; each is set before its FormCreate runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
using form::DragActive;

// Whether the news panel's web engine can start in this process: not as root with its sandbox
// on (the user may switch it off with QTWEBENGINE_DISABLE_SANDBOX=1).
bool WebEngineCanStart();

// Creates an instance into `slot` and runs its start-up; an error raised by FormCreate is shown
// and the form is shown all the same. The launcher's folder is the executable's unless given.
TMainForm* CreateForm(TMainForm*& slot, QWidget* owner, const std::string& launcherFolder = {});

}  // namespace window
