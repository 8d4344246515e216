// Taskbar progress over a session bus of the test's own (dbus-daemon), as a dock would see it.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QProcess>

#include "WindowRig.h"
#include "engine/PendingDisplay.h"
#include "form/RunView.h"
#include "skin/ALProgressBar.h"
#include "window/LauncherEntry.h"

namespace {

using windowtest::WaitUntil;

// Collects the signals in order of arrival. Both lists grow by one for each signal, so the same
// index in updates and paths belongs to the same message.
class Listener : public QObject {
  Q_OBJECT
 public:
  std::vector<std::pair<QString, QVariantMap>> updates;
  QStringList paths;
 public Q_SLOTS:
  // Takes the whole message, because the object path is not among the signal's arguments. The
  // properties arrive still packed as a D-Bus argument and need qdbus_cast; value() gives an empty
  // variant when an argument is absent.
  void Update(const QDBusMessage& message) {
    paths << message.path();
    updates.emplace_back(message.arguments().value(0).toString(),
                         qdbus_cast<QVariantMap>(message.arguments().value(1)));
  }
};

// Starts a private bus for each test, with the listener and the sender on separate named
// connections, so that a signal really passes through the daemon.
class LauncherEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without forking, the daemon stays the child of daemon_, and killing that ends it. It prints
    // its address on standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not available";
    // The address is complete only once its line is; reading earlier could return nothing or a
    // part of it.
    ASSERT_TRUE(WaitUntil([&] { return daemon_.canReadLine(); }, std::chrono::seconds(10)));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("listener"));
    ASSERT_TRUE(bus.isConnected());
    // The empty service name accepts signals from any sender. The listener subscribes before
    // sender_ exists, so no update can be missed.
    ASSERT_TRUE(bus.connect(QString(), QString::fromLatin1(window::kLauncherEntryPath),
                            QString::fromLatin1(window::kLauncherEntryInterface),
                            QString::fromLatin1(window::kLauncherEntrySignal), &listener_,
                            SLOT(Update(QDBusMessage))));
    sender_ = std::make_unique<window::LauncherEntryProgress>(
        QDBusConnection::connectToBus(address_, QStringLiteral("sender")),
        window::LauncherEntryUri(QStringLiteral("Duskhollow.desktop")));
  }
  // Also runs after a skip in SetUp, when sender_ is null and neither connection was opened.
  // Otherwise the sender goes before its connection, and the connections before the daemon.
  void TearDown() override {
    sender_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
    daemon_.kill();
    daemon_.waitForFinished();
  }

  QProcess daemon_;
  QString address_;
  Listener listener_;
  std::unique_ptr<window::LauncherEntryProgress> sender_;
};

// Three signals are expected: 100 of 400 as 0.25, 900 of 400 held at 1.0, and the state without
// progress.
TEST_F(LauncherEntry, TotalProgressAndTheNoProgressStateReachTheBus) {
  // The update run's hand-off mirrors the total bar on the taskbar.
  skin::TALProgressBar totalBar;
  form::TaskbarProgress* taskbar = sender_.get();
  form::RunControls controls;
  controls.totalBar = &totalBar;
  // The view gets the address of the pointer, so the local variable taskbar has to outlive it.
  controls.taskbar = &taskbar;
  form::RunView view(controls);
  engine::PendingDisplay display(totalBar.Max());
  display.TotalMax = 400;
  // This first display carries only the new maximum, 400. It sends no signal, as the count of
  // three below confirms.
  view.ShowDisplay(display.Take());
  display.TotalPosition = 100;
  view.ShowDisplay(display.Take());
  sender_->SetProgressValue(900, 400);
  sender_->SetProgressState(form::TaskbarProgress::State::NoProgress);

  // Signals come in through the event loop, so the test has to wait for them. Those of one
  // connection keep their order, which lets the checks below go by index.
  ASSERT_TRUE(WaitUntil([&] { return listener_.updates.size() == 3; }));
  const QString uri = QStringLiteral("application://Duskhollow.desktop");
  for (const auto& [appUri, properties] : listener_.updates) EXPECT_EQ(appUri, uri);
  EXPECT_EQ(listener_.paths.value(0), QStringLiteral("/com/duskhollow/launcher"));
  const QVariantMap quarter = listener_.updates[0].second;
  EXPECT_DOUBLE_EQ(quarter.value(QStringLiteral("progress")).toDouble(), 0.25);
  // The value's D-Bus type is part of what a dock reads, so a number that merely converts to 0.25
  // is not enough.
  EXPECT_EQ(quarter.value(QStringLiteral("progress")).typeId(), QMetaType::Double);
  EXPECT_TRUE(quarter.value(QStringLiteral("progress-visible")).toBool());
  EXPECT_DOUBLE_EQ(listener_.updates[1].second.value(QStringLiteral("progress")).toDouble(), 1.0);
  const QVariantMap none = listener_.updates[2].second;
  // Without progress the number is left out altogether; only the visibility flag is sent, as
  // false.
  EXPECT_FALSE(none.contains(QStringLiteral("progress")));
  EXPECT_EQ(none.value(QStringLiteral("progress-visible")).typeId(), QMetaType::Bool);
  EXPECT_FALSE(none.value(QStringLiteral("progress-visible")).toBool());
}

using LauncherEntryOnTheBusDeathTest = LauncherEntry;

// Docks find the application that a progress signal names among the desktop entries in the
// applications folder: the launcher writes its entry there, names the application after it, and
// the signals name the same entry.
TEST_F(LauncherEntryOnTheBusDeathTest, TheSignalNamesTheEntryWrittenToTheApplicationsFolder) {
  // The child process points the session bus at the fixture's daemon before it builds the window,
  // so the launcher's own signals reach listener_. It needs at least two of them, then compares
  // the entry in the applications folder with the one on the desktop. The printed line shows which
  // of the four conditions failed, and _Exit leaves without running destructors.
  EXPECT_EXIT(
      {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        windowtest::Window window;
        const bool ended =
            window.WaitForRunEnd() && WaitUntil([&] { return listener_.updates.size() >= 2; });
        const QString entry = QString::fromStdString(window.home.Path()) +
                              QStringLiteral("/.local/share/applications/Duskhollow.desktop");
        const QString desktopEntry =
            QString::fromStdString(window.home.Desktop()) + QStringLiteral("/Duskhollow.desktop");
        bool named = ended;
        for (const auto& [appUri, properties] : listener_.updates)
          named = named && appUri == QStringLiteral("application://Duskhollow.desktop");
        const bool written =
            QFileInfo::exists(entry) && testsupport::ReadFile(entry.toStdString()) ==
                                            testsupport::ReadFile(desktopEntry.toStdString());
        const bool application = QGuiApplication::desktopFileName() == QStringLiteral("Duskhollow");
        std::fprintf(stderr, "ended %d named %d written %d application %d\n", ended, named, written,
                     application);
        // The bus of this process holds the death test's pipe open while it runs.
        daemon_.kill();
        daemon_.waitForFinished();
        std::_Exit(named && written && application ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ended 1 named 1 written 1 application 1");
}

using LauncherEntryDeathTest = ::testing::Test;

TEST_F(LauncherEntryDeathTest, WithoutASessionBusThereIsNoTaskbar) {
  // The bus address alone is not enough: D-Bus can also look for a session through the X display,
  // so DISPLAY is removed too. Create has to return null, which gives exit code 0; an object would
  // give 3.
  EXPECT_EXIT(
      {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        std::exit(window::LauncherEntryProgress::Create(QStringLiteral("application://x")) ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#include "LauncherEntryTest.moc"
