// Taskbar progress on the desktop's launcher entry: the "Update" signal of
// com.canonical.Unity.LauncherEntry on the session bus, which docks and task managers show on the
// application's button.
#pragma once

#include <QDBusConnection>
#include <memory>

#include <QString>
#include "form/Taskbar.h"

namespace window {

constexpr char kLauncherEntryPath[] = "/com/duskhollow/launcher";
constexpr char kLauncherEntryInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char kLauncherEntrySignal[] = "Update";

class LauncherEntryProgress : public form::TaskbarProgress {
 public:
  LauncherEntryProgress(QDBusConnection bus, QString appUri);

  // The taskbar of this session, or none when there is no session bus.
  static std::unique_ptr<LauncherEntryProgress> Create(const QString& appUri);

  // NoProgress hides the progress; Normal shows it.
  void SetProgressState(State state) override;
  // Shows completed / total, clamped to 0..1 (0 for a total of 0 or less).
  void SetProgressValue(int64_t completed, int64_t total) override;

  const QString& AppUri() const { return app_uri_; }

 private:
  void Send(const QVariantMap& properties);

  QDBusConnection bus_;
  QString app_uri_;
};

// "application://" followed by the desktop entry's file name.
QString LauncherEntryUri(const QString& desktopFileName);

}  // namespace window
