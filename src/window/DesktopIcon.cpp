/*
 * Builds desktop entries and a launcher icon as bytes in memory and saves them in the user's
 * standard folders. CreateDesktopIcon composes one entry text and writes it to up to two places;
 * WriteLauncherIcon crops, scales and encodes a picture and hands back the path, which can serve
 * as an entry's icon. Both check the name first, because it becomes part of a path, and both save
 * through WriteFileAtomically.
 */
#include "window/DesktopIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace window {

namespace {

// Characters that make an Exec argument need quotes.
const QString kReservedExecCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// QSaveFile writes to a temporary file that commit() renames to `path`, so a failed write leaves
// an earlier file as it was.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Desktops start only entries that may be run.
void WriteEntry(const QString& path, const QByteArray& entry) {
  // The execute permission is added to those the file has, and only after a successful save.
  if (!WriteFileAtomically(path, entry)) return;
  QFile::setPermissions(path,
                        QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

}  // namespace

// For example, /opt/my $app becomes "/opt/my \$app" with its quotes. A percent sign alone asks for
// no quotes, but is doubled because Exec uses it to start field codes.
QString QuoteExecArgument(const QString& argument) {
  // An empty argument gets a pair of quotes, without which it would vanish from the command line.
  bool reserved = argument.isEmpty();
  for (QChar c : argument) reserved = reserved || kReservedExecCharacters.contains(c);
  QString out;
  if (reserved) out += u'"';
  for (QChar c : argument) {
    if (reserved && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
    if (c == u'%') out += u'%';
  }
  if (reserved) out += u'"';
  return out;
}

// Each input character is looked at once, so the backslashes added here are not escaped again.
// Only a leading space needs \s: readers drop blanks after the equals sign.
QString EscapeEntryValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else if (c == u' ' && i == 0)
      out += QStringLiteral("\\s");
    else
      out += c;
  }
  return out;
}

bool IsUsableFileName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(u'/') && !name.contains(QChar(0));
}

// Escaping keeps each value on its own line; a line break in the description would otherwise start
// a new key.
QByteArray DesktopEntryText(const QString& target, const QString& name, const QString& workDir,
                            const QString& description, const QString& iconPath) {
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text += QStringLiteral("Name=") + EscapeEntryValue(name) + u'\n';
  text += QStringLiteral("Comment=") + EscapeEntryValue(description) + u'\n';
  // Quoting comes first, escaping second, because a reader undoes them in the opposite order. The
  // \$ from quoting is thus stored as \\$.
  text += QStringLiteral("Exec=") + EscapeEntryValue(QuoteExecArgument(target)) + u'\n';
  text += QStringLiteral("Path=") + EscapeEntryValue(workDir) + u'\n';
  if (!iconPath.isEmpty()) text += QStringLiteral("Icon=") + EscapeEntryValue(iconPath) + u'\n';
  text += QStringLiteral("Terminal=false\n");
  return text.toUtf8();
}

QString DesktopEntryFileName(const QString& linkName) {
  return linkName + QStringLiteral(".desktop");
}

void CreateDesktopIcon(QString Target, QString LinkName, QString WorkDir, QString Description,
                       QString IconPath) {
  if (LinkName.isEmpty() || !IsUsableFileName(LinkName)) return;
  const QByteArray entry = DesktopEntryText(Target, LinkName, WorkDir, Description, IconPath);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
    WriteEntry(desktop + u'/' + DesktopEntryFileName(LinkName), entry);
  const QString applications =
      QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  // mkpath also succeeds when the folder already exists. This copy does not depend on whether the
  // desktop one was written.
  if (!applications.isEmpty() && QDir().mkpath(applications))
    WriteEntry(applications + u'/' + DesktopEntryFileName(LinkName), entry);
}

QString WriteLauncherIcon(const QImage& picture, const QString& name) {
  if (picture.isNull() || !IsUsableFileName(name)) return QString();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/icons");
  if (!QDir().mkpath(folder)) return QString();
  // A 640 by 480 picture gives side 480, cut from x = 80, y = 0, then scaled to 256 by 256.
  const int side = std::min(picture.width(), picture.height());
  const QImage square =
      picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side)
          .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failed encoding never touches an existing icon.
    if (!square.save(&buffer, "PNG")) return QString();
  }
  return WriteFileAtomically(path, bytes) ? path : QString();
}

}  // namespace window
