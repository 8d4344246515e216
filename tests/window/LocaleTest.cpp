// Sizes and speeds in the window whatever the player's locale: the window's application must not
// hand the environment's decimal comma to the figures it shows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <clocale>
#include <cstdlib>

#include "Printers.h"
#include "TempDir.h"
#include "engine/Transfer.h"

namespace {

// Run in a process of its own by the test below, under a comma locale; in the suite's own run it
// checks the same under the suite's locale.
TEST(WindowFigures, SizesAndSpeedsShowADecimalPoint) {
  // The application took the environment's locale for everything but numbers.
  if (const char* wanted = std::getenv("LC_ALL"); wanted && *wanted) {
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), wanted);
  }
  EXPECT_EQ(engine::ListSizeText(1'234'567, 1'234'567), std::string("1.2 MB of 1.2 MB"));
  EXPECT_EQ(engine::DownloadSizeText(1'500'000'000, 2'000'000'000),
            std::string("1.5 GB of 2.0 GB (75%)"));
  EXPECT_EQ(engine::SpeedText(2'500'000), std::string("2.5 MB/s"));
}

// A comma locale built for the test (glibc reads it from LOCPATH), then the window's figures
// checked in a process started under it.
TEST(WindowFigures, ACommaLocaleKeepsTheDecimalPoint) {
  const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
  if (localedef.isEmpty()) GTEST_SKIP() << "localedef (Debian's libc-bin) is not installed";
  testsupport::TempDir dir;
  const QString locales = QString::fromStdString(dir.Path().string());
  QProcess build;
  build.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                          QStringLiteral("UTF-8"), locales + QStringLiteral("/de_DE.UTF-8")});
  ASSERT_TRUE(build.waitForFinished(60000));
  // localedef warns about some definitions and still writes the locale (exit code 1).
  if (build.exitCode() > 1 || !QFileInfo::exists(locales + QStringLiteral("/de_DE.UTF-8")))
    GTEST_SKIP() << "the de_DE locale sources (Debian's locales) are not installed: "
                 << build.readAllStandardError().toStdString();

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LOCPATH"), locales);
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=WindowFigures.SizesAndSpeedsShowADecimalPoint")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
