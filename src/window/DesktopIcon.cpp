#include "window/DesktopIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace window {

namespace {

// Characters that make an Exec argument need quotes.
const String kReservedExecCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

bool WriteFileAtomically(const String& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Desktops start only entries that may be run.
void WriteEntry(const String& path, const QByteArray& entry) {
  if (!WriteFileAtomically(path, entry)) return;
  QFile::setPermissions(path,
                        QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

}  // namespace

String QuoteExecArgument(const String& argument) {
  bool reserved = argument.isEmpty();
  for (QChar c : argument) reserved = reserved || kReservedExecCharacters.contains(c);
  String out;
  if (reserved) out += u'"';
  for (QChar c : argument) {
    if (reserved && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
    if (c == u'%') out += u'%';
  }
  if (reserved) out += u'"';
  return out;
}

String EscapeEntryValue(const String& value) {
  String out;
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

bool IsUsableFileName(const String& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(u'/') && !name.contains(QChar(0));
}

QByteArray DesktopEntryText(const String& target, const String& name, const String& workDir,
                            const String& description, const String& iconPath) {
  String text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text += QStringLiteral("Name=") + EscapeEntryValue(name) + u'\n';
  text += QStringLiteral("Comment=") + EscapeEntryValue(description) + u'\n';
  text += QStringLiteral("Exec=") + EscapeEntryValue(QuoteExecArgument(target)) + u'\n';
  text += QStringLiteral("Path=") + EscapeEntryValue(workDir) + u'\n';
  if (!iconPath.isEmpty()) text += QStringLiteral("Icon=") + EscapeEntryValue(iconPath) + u'\n';
  text += QStringLiteral("Terminal=false\n");
  return text.toUtf8();
}

String DesktopEntryFileName(const String& linkName) {
  return linkName + QStringLiteral(".desktop");
}

void CreateDesktopIcon(String Target, String LinkName, String WorkDir, String Description,
                       String IconPath) {
  if (LinkName.isEmpty() || !IsUsableFileName(LinkName)) return;
  const QByteArray entry = DesktopEntryText(Target, LinkName, WorkDir, Description, IconPath);
  const String desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
    WriteEntry(desktop + u'/' + DesktopEntryFileName(LinkName), entry);
  const String applications =
      QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (!applications.isEmpty() && QDir().mkpath(applications))
    WriteEntry(applications + u'/' + DesktopEntryFileName(LinkName), entry);
}

String WriteLauncherIcon(const QImage& picture, const String& name) {
  if (picture.isNull() || !IsUsableFileName(name)) return String();
  const String folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/icons");
  if (!QDir().mkpath(folder)) return String();
  const int side = std::min(picture.width(), picture.height());
  const QImage square =
      picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side)
          .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const String path = folder + u'/' + name + QStringLiteral(".png");
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG")) return String();
  }
  return WriteFileAtomically(path, bytes) ? path : String();
}

}  // namespace window
