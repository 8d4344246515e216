// brandsmith: brands a built launcher for one deployment. See --help.
#include <cstdio>
#include <exception>
#include <string_view>

#include <QStringList>

#include "brandsmith/Branding.h"
#include "brandsmith/Options.h"
#include "brandsmith/Refusal.h"
#include "version/Version.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

int Run(const QStringList& arguments) {
  using namespace brandsmith;
  const Options options = ParseOptions(arguments);
  if (options.help) {
    Print(stdout, UsageText());
  } else if (options.print) {
    Print(stdout, DescribeLauncher(options.launcher));
  } else {
    Print(stdout, QStringLiteral("brandsmith: wrote %1\n").arg(Brand(options)));
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(version::Line("brandsmith").c_str());
    return 0;
  }
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  try {
    return Run(arguments);
  } catch (const brandsmith::Refusal& refusal) {
    Print(stderr, QStringLiteral("brandsmith: %1\n").arg(refusal.Message()));
    return refusal.Code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brandsmith: %s\n", e.what());
    return brandsmith::kExitFailure;
  }
}
