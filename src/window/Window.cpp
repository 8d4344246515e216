#include "window/Window.h"

#include <QMessageBox>
#include <clocale>

#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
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

}  // namespace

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
  const int code = RunForms();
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
