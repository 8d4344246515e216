// Entry point of the window tests: a widget application on Qt's offscreen platform whose event
// loop also runs the calls other threads hand the main thread; the test thread is the main thread.
#include <gtest/gtest.h>

#include "platform/Thread.h"
#include "window/Window.h"

namespace {
constexpr char kOnDesktop[] = "DUSK_WINDOW_TESTS_ON_DESKTOP";
}  // namespace

int main(int argc, char** argv) {
  // Qt's offscreen platform, unless a test runs this program again on a desktop of its own
  // (WaylandTest): then the platform is chosen as the launcher chooses it.
  if (qEnvironmentVariableIsEmpty(kOnDesktop))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  else
    window::ChoosePlatform();
  // Everything runs as root here, where the web engine's sandbox cannot start.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // No session bus unless a test starts its own.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  window::Application app(argc, argv);
  platform::SetMainThread();
  window::InstallQtTimers();
  platform::SetMainThreadWakeUp([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessMainThreadCalls(); }, Qt::QueuedConnection);
  });
  return RUN_ALL_TESTS();
}
