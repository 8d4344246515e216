// skin-artwork: draws the launcher's skin.
//   skin-artwork --out DIR      writes DIR/pack/<id>.png and DIR/form/<Control>.<Property>.png
//   skin-artwork --preview FILE writes a preview of the whole window
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <string_view>

#include "tools/artwork/Artwork.h"
#include "version/Version.h"

namespace {

// Prints the message and returns exit code 1, so a caller can report and leave in a single return
// statement.
int Fail(const QString& message) {
  std::fprintf(stderr, "skin-artwork: %s\n", qPrintable(message));
  return 1;
}

// A failed write is reported here, and the comma operator drops Fail's result to yield false.
// Callers only turn that into an exit code and print nothing more.
bool Save(const QImage& image, const QString& path) {
  return image.save(path, "PNG") || (Fail(QStringLiteral("cannot write ") + path), false);
}

int WriteResources(const QString& folder) {
  const QDir root(folder);
  // QImage::save creates no folders, so both must exist before the first picture. mkpath also
  // succeeds for a folder already there, so a repeated run works.
  if (!root.mkpath(QStringLiteral("pack")) || !root.mkpath(QStringLiteral("form")))
    return Fail(QStringLiteral("cannot create folders in ") + folder);
  for (const auto& [id, image] : artwork::PackImages())
    if (!Save(image, root.filePath(QStringLiteral("pack/%1.png").arg(id)))) return 1;
  for (const auto& [name, image] : artwork::FormImages())
    if (!Save(image, root.filePath(QStringLiteral("form/%1.png").arg(name)))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before QGuiApplication exists, so asking for the version needs no display or platform
  // plugin.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(version::Line("skin-artwork").c_str());
    return 0;
  }
  QGuiApplication app(argc, argv);
  // Qt has already removed its own options, such as -platform, from this list. Three entries
  // therefore mean program, option and value.
  const QStringList arguments = app.arguments();
  if (arguments.size() != 3)
    return Fail(QStringLiteral("usage: skin-artwork --out DIR | --preview FILE"));
  // Checked before drawing because Qt silently substitutes another font for a missing family.
  const QStringList missing = artwork::MissingFonts();
  if (!missing.isEmpty())
    return Fail(QStringLiteral("fonts not installed: ") + missing.join(QStringLiteral(", ")));
  if (arguments[1] == QStringLiteral("--out")) return WriteResources(arguments[2]);
  if (arguments[1] == QStringLiteral("--preview"))
    return Save(artwork::Preview(), arguments[2]) ? 0 : 1;
  return Fail(QStringLiteral("unknown option ") + arguments[1]);
}
