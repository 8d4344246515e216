#include "window/Window.h"

#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdint>

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "platform/Timer.h"
#include "window/MainForm.h"

namespace window {

namespace {

QMessageBox::Icon IconOf(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::Error:
      return QMessageBox::Critical;
    case platform::MessageIcon::Warning:
      return QMessageBox::Warning;
    case platform::MessageIcon::Information:
      return QMessageBox::Information;
    case platform::MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

void ShowDialog(const platform::String& text, const platform::String& caption,
                platform::MessageIcon icon) {
  QMessageBox box(IconOf(icon), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

class QtTimerDriver final : public platform::TimerDriver {
 public:
  explicit QtTimerDriver(std::function<void()> tick) {
    QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
  }
  void Start(unsigned milliseconds) override {
    timer_.start(static_cast<int>(std::min<unsigned>(milliseconds, INT32_MAX)));
  }
  void Stop() override { timer_.stop(); }
  bool Active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

void InstallQtTimers(bool install) {
  if (!install) {
    platform::SetTimerDriverFactory(nullptr);
    return;
  }
  platform::SetTimerDriverFactory(
      [](std::function<void()> tick) -> std::unique_ptr<platform::TimerDriver> {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        return std::make_unique<QtTimerDriver>(std::move(tick));
      });
}

void InstallMessageBoxDialogs() {
  platform::SetMessageBoxHandler([](const platform::String& text, const platform::String& caption,
                                    platform::MessageIcon icon) {
    platform::TThread::Synchronize([&] { ShowDialog(text, caption, icon); });
  });
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  std::setlocale(LC_NUMERIC, "C");
}

void ChoosePlatform() {
  // The player's (or a test's) own choice stands.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  // Wayland lets no program place its own windows, so the two layers could not follow each
  // other: through XWayland they can. Without it the layers share one Wayland window.
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

int RunWindow(int argc, char** argv) {
  // The news panel's web engine shares its rendering contexts with the application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ChoosePlatform();
  Application app(argc, argv);
  app.setApplicationName(QString::fromStdString(platform::ApplicationTitle()));
  // The forms end the application themselves (start, close, a closed window); a message box
  // closed while the foreground is hidden must not.
  app.setQuitOnLastWindowClosed(false);
  platform::SetMainThread();
  platform::SetMainThreadWakeUp([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessMainThreadCalls(); }, Qt::QueuedConnection);
  });
  InstallMessageBoxDialogs();
  InstallQtTimers();
  const int code = RunForms();
  InstallQtTimers(false);
  platform::SetMainThreadWakeUp(nullptr);
  return code;
}

int RunForms() {
  int code = 0;
  try {
    CreateForm(MainForm, nullptr);
    CreateForm(MainFormFG, MainForm);
    QApplication::exec();
  } catch (const std::exception& e) {
    platform::ShowException(e);
    code = kStartupFailed;
  } catch (...) {
    platform::ShowException(platform::Exception(platform::String()));
    code = kStartupFailed;
  }
  delete MainFormFG;
  delete MainForm;
  return code;
}

}  // namespace window
