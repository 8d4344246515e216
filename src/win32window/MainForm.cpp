/*
 * Gives the shared launcher form its Win32 windows and composes the foreground's picture in
 * memory. A changed control arrives in ControlChanged, Redraw paints the touched area into
 * FPicture over the white colour key, and the region window repaints it. FRegion is the window's
 * cut: it is stored first, then narrowed to the drawn pixels, then extended by the news panel's
 * rectangle. Pointer events go the other way, from the window through Mouse to the control under
 * the point. The two instances tell their roles by two globals, which must be set before start-up.
 */
#include "win32window/MainForm.h"

#include <algorithm>

#include "config/Settings.h"
#include "form/FontEntry.h"
#include "form/FormData.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"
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

}  // namespace win32window

namespace form {

void OpenWithDesktop(const std::string& address) {
  ::ShellExecuteW(nullptr, L"open", platform::os::Wide(address).c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

void QuitEventLoop() {
  ::PostQuitMessage(0);
}

}  // namespace form

namespace win32window {

namespace {

// The colour key. The region window gets it, Redraw blanks with it and FitRegionToDrawing tests
// for it, so the three must keep using the same value.
constexpr uint32_t kWhite = 0xFFFFFF;
// Or-ed onto a colour it gives an opaque ARGB word: kOpaque | kWhite is 0xFFFFFFFF.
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

// Edges become origin and size: {10, 20, 110, 50} gives {10, 20, 100, 30}.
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

// Does not return, so RegisterSkinFonts may use the resource and its bytes after each check
// without another branch.
[[noreturn]] void FontFailure(const char* step) {
  platform::MessageBox("Failure", step, platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

// Registers the font resource of each language's font entry.
void RegisterSkinFonts() {
  // Walks the string ids 0, kLanguageStep, 2 * kLanguageStep and so on. The first empty string
  // ends the list, so a gap would leave the languages after it without their fonts.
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

std::function<std::unique_ptr<form::TaskbarProgress>(PopupWindow&)> TMainForm::MakeTaskbar =
    [](PopupWindow& button) { return std::make_unique<TaskbarAdapter>(button.Handle()); };

// TControlOwner is the first base, so it is already constructed when TLauncherForm is given a
// reference to it.
TMainForm::TMainForm() : form::TLauncherForm(static_cast<TControlOwner&>(*this)) {
  form::BuildControls(*this);
}

TMainForm::~TMainForm() {
  // The control goes first: it is a child of the foreground window.
  FNewsBrowser.reset();
  UpdateRun.reset();
  FRegionWindow.reset();
  FLayered.reset();
  DestroyControls();
  // A global is cleared only while it still names this instance, so destroying one form leaves the
  // other's entry alone. Until here IsBackground keeps its answer during the teardown.
  if (MainFormFG == this) MainFormFG = nullptr;
  if (MainForm == this) MainForm = nullptr;
}

// The role is a matter of identity, not a stored flag: an instance asked before its slot is filled
// answers as a foreground.
bool TMainForm::IsBackground() const {
  return this == MainForm;
}

form::TLauncherForm* TMainForm::Partner() const {
  return IsBackground() ? MainFormFG : MainForm;
}

PopupWindow* TMainForm::Window() const {
  if (FLayered) return FLayered.get();
  return FRegionWindow.get();
}

void TMainForm::ShowForm() {
  if (FRegionWindow)
    FRegionWindow->Show();
  else if (FLayered)
    FLayered->Show();
}

// --- background ---

void TMainForm::CreateShortcut(const std::string& name) {
  // The folder as a shortcut names one: without a trailing separator.
  std::string folder = LauncherFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // The loop above stops at one character, so "C:/Games/" becomes "C:/Games" while a bare "/"
  // stays.
  CreateDesktopShortcut(platform::ExecutablePath(), name, folder, kShortcutDescription);
}

void TMainForm::CreateBackgroundWindow() {
  // The picture gives the window its size once it is loaded.
  FLayered = std::make_unique<LayeredWindow>(kTitle, form::kFormWidth, form::kFormHeight);
  // The handlers hold a plain pointer to this form, which owns the window and destroys it in its
  // destructor. Closing the window takes the close button's route, with no sender.
  FLayered->SetHandlers({.Dispatch = [this](TMessage& m) { return HandleMessage(m); },
                         .Close = [this] { CloseBtnClick(nullptr); }});
}

void TMainForm::ShowLayeredPicture(const platform::Pixels& premultiplied) {
  // A picture the system refuses leaves the window empty; the foreground, which carries
  // everything the player uses, and the run go on.
  FLayered->SetPicture(premultiplied);
}

// --- foreground ---

void TMainForm::CreateForegroundWindow() {
  // The background's window has to be made first to become the owner; without one the foreground
  // gets a null owner.
  const PopupWindow* owner = MainForm ? MainForm->Window() : nullptr;
  FRegionWindow = std::make_unique<RegionWindow>(owner ? owner->Handle() : nullptr, kTitle,
                                                 form::kFormWidth, form::kFormHeight, kWhite);
  FRegionWindow->SetHandlers({.Dispatch = [this](TMessage& m) { return HandleMessage(m); },
                              .Mouse = [this](const MouseEvent& e) { Mouse(e); },
                              .Close = [this] { CloseBtnClick(nullptr); }});
  // Starts as nothing but colour key. The picture is handed to the window only here: Redraw later
  // changes the pixels in place and passes just a rectangle, so code that reallocates them must
  // call SetPicture again.
  FPicture = platform::Pixels(form::kFormWidth, form::kFormHeight, kOpaque | kWhite, false);
  FRegionWindow->SetPicture(ViewOf(FPicture));
}

void TMainForm::RegisterFonts() {
  RegisterSkinFonts();
}

void TMainForm::SetWindowRegion(const form::Region& region) {
  // Only stored here; the window is cut when FitRegionToDrawing or ShowNewsPanel calls
  // ApplyRegion.
  FRegion = region;
}

void TMainForm::FitRegionToDrawing() {
  // The whole picture has to be current before its pixels decide the region.
  Redraw({0, 0, form::kFormWidth, form::kFormHeight});
  // Where the colour key shows, the player sees the window below: such pixels are transparent to
  // the pointer as well as to the eye.
  std::vector<bool> inRegion(FPicture.Argb.size(), false);
  // The mask has one entry per pixel, row by row: in a picture 800 wide, x 5 on row 2 is entry 2 *
  // 800 + 5 = 1605. Clipping keeps the indexes inside it, and overlapping rectangles merely set an
  // entry twice.
  for (const TRect& r : FRegion) {
    const TRect c = platform::Clipped(r, FPicture.Width, FPicture.Height);
    for (int y = c.Top; y < c.Bottom; ++y)
      std::fill_n(inRegion.begin() + static_cast<ptrdiff_t>(y) * FPicture.Width + c.Left,
                  std::max(c.Width(), 0), true);
  }
  platform::Pixels drawn(FPicture.Width, FPicture.Height, 0, true);
  for (size_t i = 0; i < drawn.Argb.size(); ++i) {
    const uint32_t pixel = FPicture.Argb[i];
    // Alpha is left out of the test and then forced on: 0xFF102030 is kept, 0xFFFFFFFF stays 0.
    // White drawn by a control looks the same as the key and drops out too.
    if (inRegion[i] && (pixel & 0xFFFFFF) != kWhite) drawn.Argb[i] = pixel | kOpaque;
  }
  // Replaces the region that served as the mask, so another call starts from the narrowed one
  // unless SetWindowRegion is called before it.
  FRegion = form::OpaqueRegion(drawn);
  ApplyRegion();
}

void TMainForm::ApplyRegion() {
  // A region the system refuses changes little: the window paints only within FRegion and its
  // colour key elsewhere, which the eye and the pointer pass through. The window goes on.
  FRegionWindow->SetRegion(RectsOf(FRegion));
}

std::unique_ptr<form::TaskbarProgress> TMainForm::CreateTaskbar() {
  // The progress belongs on the background's button, so without that window there is no taskbar
  // object, and the caller gets null.
  if (!MainForm || !MainForm->Window()) return nullptr;
  return MakeTaskbar(*MainForm->Window());
}

void TMainForm::CreateNewsPanel() {
  // An earlier control is closed before another is created in the same place.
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
  // The events are attached before this, so the first navigation already passes
  // NewsBeforeNavigate2 and its completion is noticed.
  if (!config::AppSettings.NewsAddress.empty()) browser.Navigate(config::AppSettings.NewsAddress);
}

// --- window ---

void TMainForm::MinimizeWindow() {
  // The foreground belongs to the background window: it goes and comes back with it.
  if (PopupWindow* window = Window()) window->Minimize();
}

bool TMainForm::WindowEnabled() const {
  const PopupWindow* window = Window();
  return window && window->Enabled();
}

std::optional<TRect> TMainForm::WindowRect() const {
  const PopupWindow* window = Window();
  // A missing window and an unavailable rectangle both end as nullopt. Otherwise size is turned
  // back into edges: {100, 50, 800, 600} gives {100, 50, 900, 650}.
  const std::optional<Rect> at = window ? window->ScreenRect() : std::nullopt;
  if (!at) return std::nullopt;
  return TRect{at->Left, at->Top, at->Left + at->Width, at->Top + at->Height};
}

void TMainForm::MoveWindowTo(int left, int top) {
  if (PopupWindow* window = Window()) window->MoveTo(left, top);
}

// --- painting ---

void TMainForm::ControlChanged(TControl& control) {
  // Visibility is not tested here: a control that was just hidden needs its place redrawn as well,
  // so that the key shows there again.
  if (!platform::IsEmpty(control.BoundsRect())) Redraw(control.BoundsRect());
}

void TMainForm::Redraw(const TRect& changed) {
  // The background instance never gets a picture, and controls may report changes before the
  // foreground has its window; both cases end here.
  if (FPicture.Empty() || !FRegionWindow) return;
  // A label's text is laid out in its whole rectangle: a label the change touches is drawn whole.
  TRect area = changed;
  const std::vector<TControl*> controls = Controls();
  // For example, a change of {0, 0, 10, 10} touching a label at {5, 5, 100, 20} grows the area to
  // {0, 0, 100, 20}.
  for (const TControl* c : controls) {
    if (dynamic_cast<const platform::TLabel*>(c) && c->Visible() &&
        platform::Intersects(c->BoundsRect(), changed))
      area = platform::Joined(area, c->BoundsRect());
  }
  area = platform::Clipped(area, FPicture.Width, FPicture.Height);
  if (platform::IsEmpty(area)) return;
  // Blanked first, so that a hidden control or a shorter text leaves no old pixels behind.
  for (int y = area.Top; y < area.Bottom; ++y)
    std::fill_n(&FPicture.At(area.Left, y), area.Width(), kOpaque | kWhite);
  // Later controls are painted over earlier ones, which makes the order of Controls() the stacking
  // order.
  for (TControl* c : controls) {
    const TRect bounds = c->BoundsRect();
    if (!c->Visible() || !platform::Intersects(bounds, area)) continue;
    if (const auto* label = dynamic_cast<const platform::TLabel*>(c)) {
      if (label->Caption().empty()) continue;
      const platform::TFont& font = label->Font();
      // A font height of 0 is replaced by -11.
      PaintText(BufferOf(FPicture), RectOf(bounds), label->Caption(),
                {font.Name, font.Height != 0 ? font.Height : -11, font.Color,
                 AlignmentOf(label->Alignment()), FLabelReading});
    } else if (auto* graphic = dynamic_cast<platform::TGraphicControl*>(c)) {
      // The control first paints its own surface; the copy into the picture is then given `area`
      // as its limit.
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
  const TRect place = platform::Clipped(form::kNewsPanelPlace, form::kFormWidth, form::kFormHeight);
  // The browser's pixels are not part of FPicture, so FitRegionToDrawing cannot find them and its
  // result would lose this rectangle: it has to be added afterwards. The search keeps it from
  // being added again at each showing.
  if (!platform::IsEmpty(place) && FRegionWindow &&
      std::find(FRegion.begin(), FRegion.end(), place) == FRegion.end()) {
    FRegion.push_back(place);
    ApplyRegion();
  }
  // The control must exist here, so callers need HasNewsBrowser to be true first.
  FNewsBrowser->Show();
  FNewsBrowser->BringToFront();
  ::RedrawWindow(FNewsBrowser->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- pointer ---

void TMainForm::Mouse(const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::Enter:
    case MouseEvent::Kind::Move:
      // Hovering stands still while a control is pressed; Up brings it up to date.
      if (!FPressed) Hover(ControlAt(event.X, event.Y));
      return;
    case MouseEvent::Kind::Leave:
      if (!FPressed) Hover(nullptr);
      return;
    case MouseEvent::Kind::Down: {
      TControl* control = ControlAt(event.X, event.Y);
      if (!control) return;
      // Set before the call, so that events arriving while MouseDown runs already see the press.
      // The control gets its own coordinates: x 55 on a control at 40 is 15.
      FPressed = control;
      control->MouseDown(ButtonOf(event.button), event.X - control->Left(),
                         event.Y - control->Top());
      return;
    }
    case MouseEvent::Kind::Up: {
      // The press is cleared before the control's handlers run, so events arriving during them
      // find none.
      TControl* control = std::exchange(FPressed, nullptr);
      if (!control) return;
      control->MouseUp(ButtonOf(event.button), event.X - control->Left(), event.Y - control->Top());
      // A click needs the left button and a release over the control that was pressed; a release
      // elsewhere gives MouseUp alone.
      if (event.button == MouseButton::Left && ControlAt(event.X, event.Y) == control)
        control->Click();
      Hover(ControlAt(event.X, event.Y));
      return;
    }
  }
}

// --- language ---

void TMainForm::SetLabelsReading(bool rightToLeft) {
  const ReadingOrder reading = rightToLeft ? ReadingOrder::RightToLeft : ReadingOrder::LeftToRight;
  if (reading == FLabelReading) return;
  // Stored before the labels are redrawn, because Redraw reads it for their text.
  FLabelReading = reading;
  for (platform::TLabel* label :
       {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress})
    ControlChanged(*label);
}

TMainForm* CreateForm(TMainForm*& slot, const std::string& launcherFolder) {
  auto* form = new TMainForm();
  // The slot is filled before Start, since IsBackground and Partner work by comparing and reading
  // the globals. The form is not freed here; its destructor empties the slot if that is one of the
  // two globals.
  slot = form;
  form->Start(launcherFolder);
  return form;
}

}  // namespace win32window
