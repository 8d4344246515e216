// Wayland sessions, under a headless Weston: programs cannot place their own windows there, so
// the launcher takes XWayland when it can and otherwise composes both layers into one window.
// Either way the two layers stay together when the window moves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>

#include "TempDir.h"
#include "WindowRig.h"

namespace {

using windowtest::WaitUntil;

// Run on its own by the test below on a Weston desktop; in the suite's own run (offscreen) it
// checks the same with two windows.
TEST(WindowLayers, StayTogetherWhenTheWindowMoves) {
  windowtest::Window window;
  ASSERT_TRUE(window.WaitForRunEnd());
  window::TMainForm& bg = window.Background();
  window::TMainForm& fg = window.Foreground();
  std::printf("platform %s, %s\n", qPrintable(QGuiApplication::platformName()),
              fg.isWindow() ? "two windows" : "one window");
  // Where windows cannot be placed, the foreground is a part of the background's window.
  EXPECT_EQ(fg.isWindow(), window::WindowsCanBePlaced());
  // Two windows: their top-left corners on the screen, as the platform knows them. One window:
  // the foreground lies at the background's own top-left corner and moves with it.
  auto aligned = [&] {
    if (!fg.isWindow()) return fg.parentWidget() == &bg && fg.pos() == QPoint(0, 0);
    return bg.mapToGlobal(QPoint(0, 0)) == fg.mapToGlobal(QPoint(0, 0));
  };
  EXPECT_TRUE(WaitUntil(aligned, std::chrono::seconds(5)));
  // A move of the background window, as a drag ends it.
  const QPoint target = bg.pos() + QPoint(37, 23);
  bg.move(target);
  WaitUntil([&] { return bg.pos() == target; }, std::chrono::seconds(3));
  EXPECT_TRUE(WaitUntil(aligned, std::chrono::seconds(5)))
      << "background at " << bg.pos().x() << "," << bg.pos().y() << ", foreground at "
      << fg.pos().x() << "," << fg.pos().y() << (fg.isWindow() ? "" : " in its owner");
}

// A headless Weston on a socket of its own, with XWayland when asked.
class Weston {
 public:
  explicit Weston(bool xwayland) {
    chmod(runtime_.Path().c_str(), 0700);
    QStringList arguments = {QStringLiteral("--backend=headless-backend.so"),
                             QStringLiteral("--socket=") + kSocket,
                             QStringLiteral("--idle-time=0")};
    if (xwayland) arguments << QStringLiteral("--xwayland");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("weston"), arguments);
  }
  ~Weston() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool Started() {
    return process_.waitForStarted(5000) &&
           WaitUntil([&] { return QFileInfo::exists(RuntimeDir() + u'/' + kSocket); },
                     std::chrono::seconds(10));
  }
  // The X display XWayland serves, from Weston's log (":1"); empty when there is none.
  QString XDisplay() {
    WaitUntil([&] { return false; }, std::chrono::milliseconds(500));
    log_ += QString::fromUtf8(process_.readAll());
    const qsizetype at = log_.indexOf(QStringLiteral("xserver listening on display "));
    if (at < 0) return {};
    return log_.mid(at + 29).section(QLatin1Char('\n'), 0, 0).trimmed();
  }
  QString RuntimeDir() const { return QString::fromStdString(runtime_.Path().string()); }
  QString Log() {
    log_ += QString::fromUtf8(process_.readAll());
    return log_;
  }
  static constexpr char kSocket[] = "dusk-wayland-test";

 private:
  testsupport::TempDir runtime_;
  QProcess process_;
  QString log_;
};

struct SessionCase {
  const char* name;
  bool xwayland;
  const char* expected;  // what the window reports about itself
  // Weston's own X11 window manager places X11 top-level windows itself and ignores where a
  // program asks to put them, so two X11 layers cannot be held together under Weston (desktops
  // whose window manager honours the request, as GNOME's and KDE's do, keep them together).
  // There only the choice of XWayland is checked.
  bool movesChecked;
};

TEST(WaylandSession, TheLayersStayAlignedAfterAMove) {
  if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
    GTEST_SKIP() << "weston is not installed";
  const SessionCase cases[] = {
      {"Wayland alone", false, "platform wayland, one window", true},
      {"Wayland with XWayland", true, "platform xcb, two windows", false},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // XWayland places its sockets in the system's X11 socket folder.
    if (c.xwayland) QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
    Weston weston(c.xwayland);
    ASSERT_TRUE(weston.Started()) << weston.Log().toStdString();
    const QString display = c.xwayland ? weston.XDisplay() : QString();
    if (c.xwayland) {
      ASSERT_FALSE(display.isEmpty()) << weston.Log().toStdString();
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DUSK_WINDOW_TESTS_ON_DESKTOP"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston.RuntimeDir());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(Weston::kSocket));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display.isEmpty())
      environment.remove(QStringLiteral("DISPLAY"));
    else
      environment.insert(QStringLiteral("DISPLAY"), display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowLayers.StayTogetherWhenTheWindowMoves")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(output.contains(QString::fromLatin1(c.expected))) << output.toStdString();
    if (c.movesChecked) {
      EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
      EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
  }
}

}  // namespace
