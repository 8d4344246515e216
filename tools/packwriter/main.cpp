// packwriter OUT.pack ID=FILE.png ...: builds an image pack from PNG files, in the order given.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "skin/PackWriter.h"
#include "skin/PngPack.h"
#include "version/Version.h"

namespace {

const char kUsage[] =
    "usage: packwriter OUT.pack ID=FILE.png ...\n"
    "\n"
    "Builds an image pack (the launcher's skin resource) from PNG files, in the order given, and\n"
    "checks it by reading it back. OUT.pack is replaced whole or not at all.\n"
    "\n"
    "options:\n"
    "  -h, --help     this text\n"
    "      --version  the program's version\n";

int Fail(const QString& message) {
  std::fprintf(stderr, "packwriter: %s\n", qPrintable(message));
  return 1;
}

bool ParseImageArgument(const QString& argument, skin::PackImage& image, QString& error) {
  const qsizetype equals = argument.indexOf(QLatin1Char('='));
  bool ok = false;
  const int id = equals > 0 ? argument.left(equals).toInt(&ok) : 0;
  if (!ok) {
    error = QStringLiteral("\"%1\" is not ID=FILE.png").arg(argument);
    return false;
  }
  QFile file(argument.mid(equals + 1));
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
    return false;
  }
  image.Id = id;
  image.Png = file.readAll().toStdString();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") {
    std::puts(version::Line("packwriter").c_str());
    return 0;
  }
  if (arguments.size() < 3) {
    std::fprintf(stderr, "packwriter: an output file and at least one image are needed\n\n%s",
                 kUsage);
    return 1;
  }

  std::vector<skin::PackImage> images;
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    skin::PackImage image;
    QString error;
    if (!ParseImageArgument(arguments[i], image, error)) return Fail(error);
    images.push_back(std::move(image));
  }

  std::string pack;
  try {
    pack = skin::WritePack(images);
  } catch (const platform::Exception& e) {
    return Fail(e.Message());
  }
  QString problem;
  if (!skin::CheckPack(pack, &problem)) return Fail(problem);

  // Written whole or not at all: an existing pack stays as it was on failure.
  QSaveFile out(arguments[1]);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(pack.data(), static_cast<qint64>(pack.size())) !=
          static_cast<qint64>(pack.size()) ||
      !out.commit())
    return Fail(QStringLiteral("cannot write %1: %2").arg(arguments[1], out.errorString()));
  return 0;
}
