// Start-up failures of the window: each shows its box, then the launcher ends with exit code 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Processes.h"
#include "WindowRig.h"
#include "window/Window.h"

namespace {

// Message boxes go to the standard error stream, where the death test reads them.
void PrintMessageBoxes() {
  platform::SetMessageBoxHandler(
      [](const platform::String& text, const platform::String& caption, platform::MessageIcon) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
      });
}

// The built launcher's file, cut `bytes` short at its end.
std::string LauncherCutShort(size_t bytes) {
  std::string file = testsupport::Slurp(DUSK_LAUNCHER);
  file.resize(file.size() > bytes ? file.size() - bytes : 0);
  return file;
}

struct StartupFailure {
  const char* name;
  std::function<void()> install;  // the launcher's resources as the case has them
  const char* box;                // what the last box before the end says
};

using StartupDeathTest = ::testing::Test;

TEST_F(StartupDeathTest, AStartUpFailureEndsWithExitCodeOneAfterItsBox) {
  config::Settings settings;
  settings.ServerAddress = "http://127.0.0.1:9/";
  settings.GamePath = "game.sh";
  const StartupFailure cases[] = {
      {"no resource bundle", [] { platform::SetOwnResources(platform::ResourceBundle()); },
       "No form picture file_progress\\.Background\\."},
      {"a bundle cut short",
       [] {
         const auto cut = platform::ResourceBundle::Parse(LauncherCutShort(4096));
         platform::SetOwnResources(cut ? *cut : platform::ResourceBundle());
       },
       "No form picture file_progress\\.Background\\."},
      {"a missing form picture",
       [&] {
         windowtest::InstallLauncherResources(settings, [](platform::ResourceWriter& writer) {
           writer.Remove(platform::RT_RCDATA,
                         platform::ResourceId::Name("FORM:DiscordBtn.DisPict"));
         });
       },
       "No form picture DiscordBtn\\.DisPict\\."},
      {"no settings",
       [&] {
         windowtest::InstallLauncherResources(settings, [](platform::ResourceWriter& writer) {
           writer.Remove(platform::RT_RCDATA,
                         platform::ResourceId::Int(config::kSettingsResourceId));
         });
       },
       "No settings\\. Please use Brandsmith\\.exe(.|\n)*Address is not ending"},
  };
  for (const StartupFailure& c : cases) {
    SCOPED_TRACE(c.name);
    windowtest::TemporaryHome home;
    EXPECT_EXIT(
        {
          c.install();
          PrintMessageBoxes();
          std::exit(window::RunForms() == window::kStartupFailed ? 1 : 9);
        },
        ::testing::ExitedWithCode(1), c.box);
  }
}

}  // namespace
