// Entry point of every test program: the test thread is the main thread.
#include <gtest/gtest.h>

#include "platform/Thread.h"

int main(int argc, char** argv) {
  platform::SetMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  return RUN_ALL_TESTS();
}
