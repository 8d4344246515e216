// The screenshot script makes the committed picture again: the window mid-update on a virtual
// display.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "TempDir.h"

namespace {

TEST(Screenshot, TheScriptCapturesTheWholeVirtualScreenWithTheWindow) {
  for (const char* tool : {"Xvfb", "xcompmgr", "import", "php"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed";
  testsupport::TempDir dir;
  const QString out = QString::fromStdString(dir / "shot.png");
  QProcess script;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DUSK_SCREEN_SETTLE"), QStringLiteral("6"));
  script.setProcessEnvironment(environment);
  script.start(QStringLiteral("/bin/sh"), {QStringLiteral(DUSK_SOURCE_DIR "/scripts/screenshot.sh"),
                                           QStringLiteral(DUSK_BUILD_DIR), out});
  ASSERT_TRUE(script.waitForFinished(120000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

  const QImage shot(out);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(1024, 768));
  // The window lies in the middle of the screen: its picture differs from the desktop around it.
  const QRgb desktop = shot.pixel(5, 5);
  int differing = 0;
  for (int y = 200; y < 560; y += 8)
    for (int x = 200; x < 820; x += 8) differing += shot.pixel(x, y) != desktop;
  EXPECT_GT(differing, 2000);
}

}  // namespace
