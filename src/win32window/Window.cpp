#include "win32window/Window.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/Timer.h"
#include "win32window/MainForm.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/Wide.h"

namespace win32window {

namespace {

constexpr wchar_t kPumpClass[] = L"DuskhollowMainThread";
// Posted to the pump window when calls wait for the main thread.
constexpr UINT kRunCalls = WM_APP + 1;
// The longest interval SetTimer takes.
constexpr unsigned kLongestInterval = 0x7FFFFFFF;

// A message-only window of the main thread: its posted messages reach it in every message loop
// of the thread, a message box's and a window drag's included, which a thread message would not.
HWND pump = nullptr;
std::map<UINT_PTR, std::function<void()>> ticks;
UINT_PTR nextTimerId = 1;

LRESULT CALLBACK PumpProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunCalls) {
    platform::ProcessMainThreadCalls();
    return 0;
  }
  if (message == WM_TIMER) {
    // A copy: the tick may stop or destroy its own timer.
    const auto it = ticks.find(wParam);
    if (it != ticks.end()) {
      const std::function<void()> tick = it->second;
      tick();
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreatePump() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PumpProcedure;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kPumpClass;
  ::RegisterClassExW(&wc);  // fails harmlessly when registered before
  HWND hwnd = ::CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (!hwnd)
    throw platform::Exception(
        platform::Format("CreateWindowEx failed (error %1)", ::GetLastError()));
  return hwnd;
}

class SystemTimerDriver final : public platform::TimerDriver {
 public:
  explicit SystemTimerDriver(std::function<void()> tick) : id_(nextTimerId++) {
    ticks[id_] = std::move(tick);
  }
  ~SystemTimerDriver() override {
    Stop();
    ticks.erase(id_);
  }
  void Start(unsigned milliseconds) override {
    active_ = pump && ::SetTimer(pump, id_, std::min(milliseconds, kLongestInterval), nullptr);
  }
  void Stop() override {
    if (active_ && pump) ::KillTimer(pump, id_);
    active_ = false;
  }
  bool Active() const override { return active_; }

 private:
  UINT_PTR id_;
  bool active_ = false;
};

UINT IconFlag(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::Error:
      return MB_ICONERROR;
    case platform::MessageIcon::Warning:
      return MB_ICONWARNING;
    case platform::MessageIcon::Information:
      return MB_ICONINFORMATION;
    case platform::MessageIcon::None:
      break;
  }
  return 0;
}

}  // namespace

WindowThread::WindowThread() {
  platform::SetMainThread();
  pump = CreatePump();
  platform::SetMainThreadWakeUp([] { ::PostMessageW(pump, kRunCalls, 0, 0); });
  platform::SetTimerDriverFactory(
      [](std::function<void()> tick) -> std::unique_ptr<platform::TimerDriver> {
        if (!platform::IsMainThread()) return nullptr;
        return std::make_unique<SystemTimerDriver>(std::move(tick));
      });
  // Boxes without owner, shown on the main thread; a call from another thread waits for the box.
  previous_boxes_ = platform::SetMessageBoxHandler([](const platform::String& text,
                                                      const platform::String& caption,
                                                      platform::MessageIcon icon) {
    platform::TThread::Synchronize([&] {
      ::MessageBoxW(nullptr, platform::os::Wide(text).c_str(), platform::os::Wide(caption).c_str(),
                    MB_OK | IconFlag(icon));
    });
  });
}

WindowThread::~WindowThread() {
  platform::SetMessageBoxHandler(std::move(previous_boxes_));
  platform::SetTimerDriverFactory(nullptr);
  platform::SetMainThreadWakeUp(nullptr);
  ::DestroyWindow(pump);
  pump = nullptr;
}

int RunWindow() {
  WindowThread thread;
  int code = 0;
  try {
    CreateForm(MainForm);
    CreateForm(MainFormFG);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  } catch (const std::exception& e) {
    platform::ShowException(e);
    code = kStartupFailed;
  }
  delete MainFormFG;
  delete MainForm;
  return code;
}

}  // namespace win32window
