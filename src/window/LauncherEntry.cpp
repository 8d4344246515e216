/*
 * Turns progress calls into D-Bus signals, each carrying the application URI and a map of just the
 * properties being set. Both setters go through Send, which expects no reply and keeps no record
 * of earlier values.
 */
#include "window/LauncherEntry.h"

#include <QDBusMessage>
#include <algorithm>

namespace window {

LauncherEntryProgress::LauncherEntryProgress(QDBusConnection bus, QString appUri)
    : bus_(std::move(bus)), app_uri_(std::move(appUri)) {}

std::unique_ptr<LauncherEntryProgress> LauncherEntryProgress::Create(const QString& appUri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return nullptr;
  return std::make_unique<LauncherEntryProgress>(bus, appUri);
}

void LauncherEntryProgress::SetProgressState(State state) {
  Send({{QStringLiteral("progress-visible"), state != State::NoProgress}});
}

void LauncherEntryProgress::SetProgressValue(int64_t completed, int64_t total) {
  // The total is tested before the division: 50 of 200 gives 0.25, and 300 of 200 is held at 1.0.
  const double progress =
      total > 0 ? std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0)
                : 0.0;
  // Visibility travels with the value, so a value sent after NoProgress shows the bar again.
  Send({{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntryProgress::Send(const QVariantMap& properties) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kLauncherEntryPath),
                                                   QString::fromLatin1(kLauncherEntryInterface),
                                                   QString::fromLatin1(kLauncherEntrySignal));
  signal << app_uri_ << properties;
  bus_.send(signal);
}

QString LauncherEntryUri(const QString& desktopFileName) {
  return QStringLiteral("application://") + desktopFileName;
}

}  // namespace window
