// The desktop shortcut: a desktop entry in the user's desktop folder that starts the launcher, and
// the same entry in the user's applications folder, where docks look for the application that
// shows taskbar progress.
#pragma once

#include <QImage>

#include <QString>

namespace window {

// Writes (or replaces) "<desktop folder>/<LinkName>.desktop": an application entry named
// LinkName that runs Target with no arguments in WorkDir, with Description as its comment and
// IconPath as its icon; and the same file in the user's applications folder (created when
// missing). Nothing is written when LinkName is empty or cannot be a file name; the desktop
// entry is left out when the desktop folder does not exist. A save that fails is not reported.
void CreateDesktopIcon(QString Target, QString LinkName, QString WorkDir, QString Description,
                       QString IconPath);

// The entry's file name for a shortcut name: LinkName followed by ".desktop".
QString DesktopEntryFileName(const QString& linkName);

// The desktop entry's text for those values.
QByteArray DesktopEntryText(const QString& target, const QString& name, const QString& workDir,
                            const QString& description, const QString& iconPath);

// Exec= quoting of one argument: quoted when it holds a reserved character, with ", `, $ and the
// backslash escaped inside the quotes; "%" doubled.
QString QuoteExecArgument(const QString& argument);
// Escapes a value of a desktop entry (\\, \n, \t, \r; \s for a leading space).
QString EscapeEntryValue(const QString& value);

// Whether `name` can be the shortcut's file name (without extension).
bool IsUsableFileName(const QString& name);

// The launcher's icon: a square cut from the middle of `picture`, scaled to kIconSize, written as
// "<icon folder>/<name>.png" in the user's icon folder. Returns its path; empty when it could not
// be written.
constexpr int kIconSize = 256;
QString WriteLauncherIcon(const QImage& picture, const QString& name);

}  // namespace window
