// Entry point of every test program: the test thread is the main thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TempDir.h"
#include "platform/Thread.h"

namespace {

#ifndef _WIN32
// The publisher remembers each site's options in the operator's configuration folder: the sites
// the tests publish keep theirs in a folder of the test program's run, not in the user's.
class OperatorConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempDir>();
    ::setenv("XDG_CONFIG_HOME", folder_->Path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<testsupport::TempDir> folder_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  platform::SetMainThread();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
#ifndef _WIN32
  ::testing::AddGlobalTestEnvironment(new OperatorConfig);
#endif
  return RUN_ALL_TESTS();
}
