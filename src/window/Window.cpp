#include "window/Window.h"

#include <QApplication>
#include <QMessageBox>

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
  QMessageBox box(IconOf(icon), caption, text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

void InstallMessageBoxDialogs() {
  platform::SetMessageBoxHandler([](const platform::String& text, const platform::String& caption,
                                    platform::MessageIcon icon) {
    platform::TThread::Synchronize([&] { ShowDialog(text, caption, icon); });
  });
}

int RunWindow(int argc, char** argv) {
  // The news panel's web engine shares its rendering contexts with the application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setApplicationName(platform::ApplicationTitle());
  app.setQuitOnLastWindowClosed(false);
  platform::SetMainThread();
  platform::SetMainThreadWakeUp([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessMainThreadCalls(); }, Qt::QueuedConnection);
  });
  InstallMessageBoxDialogs();
  try {
    CreateForm(MainForm, nullptr);
    CreateForm(MainFormFG, MainForm);
    app.exec();
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  delete MainFormFG;
  delete MainForm;
  platform::SetMainThreadWakeUp(nullptr);
  return 0;
}

}  // namespace window
