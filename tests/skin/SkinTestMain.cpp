// Entry point of the artwork tests: a GUI application on Qt's offscreen platform, so that fonts and
// painting behave as in the window; the test thread is the main thread.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/Thread.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  QGuiApplication app(argc, argv);
  platform::SetMainThread();
  return RUN_ALL_TESTS();
}
