/*
 * Brings up the launcher's two forms inside a test process, against a local update site and a
 * temporary home. The constructor starts the server, makes the folders, installs resources that
 * hold the server's address and then creates the forms. Forms, hooks and settings are global, so
 * two Windows must not live at the same time. Waiting goes through WaitUntil, which runs events on
 * the calling thread.
 */
#include "WindowRig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <thread>

#include "config/SettingsFormat.h"
#include "platform/Thread.h"

namespace windowtest {

void InstallLauncherResources(const config::Settings& settings,
                              const std::function<void(platform::ResourceWriter&)>& change) {
  const auto launcher = platform::ResourceBundle::FromFile(DUSK_LAUNCHER);
  // A failed ASSERT_TRUE leaves this function only; the caller runs on with the failure recorded.
  ASSERT_TRUE(launcher) << "the built launcher carries no resources";
  platform::ResourceWriter writer(*launcher);
  // Added before `change` runs, so that a test can take the settings out again.
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId),
             config::EncodeSettings(settings));
  if (change) change(writer);
  // The 7 is the length of "program", the bytes put in front of the bundle.
  platform::SetOwnResources(*platform::ResourceBundle::Parse("program" + writer.Build(7)));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // `done` is asked before the clock, so a condition met in the last round still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::ProcessMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TemporaryHome::TemporaryHome() : previous_home_(qgetenv("HOME")) {
  qputenv("HOME", QByteArray::fromStdString(dir_.Path().string()));
  for (const char* name : {"XDG_DESKTOP_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) qunsetenv(name);
}

TemporaryHome::~TemporaryHome() {
  qputenv("HOME", previous_home_);
}

Window::Window(std::function<void(config::Settings&)> configure) {
  site.Add({.path = "data\\a.txt", .content = "alpha"});
  // The handler reads `site`, which is declared before the server and therefore outlives it.
  server = std::make_unique<testsupport::TestServer>(
      [this](const testsupport::Request& request) { return site.Handle(request); });
  std::filesystem::create_directories(home.Desktop());
  launcherFolder = (folder.Path() / "launcher folder").string() + "/";
  // The game program's folder, where the stamp file goes.
  std::filesystem::create_directories(launcherFolder + "bin");
  workingFolder = std::make_unique<testsupport::WorkingFolder>(launcherFolder);

  config::Settings settings;
  settings.ServerAddress = server->BaseUrl();
  settings.ShortcutName = "Duskhollow";
  settings.GamePath = "bin\\game.sh";
  settings.FacebookAddress = "https://duskhollow.example/facebook";
  settings.WebsiteAddress = "https://duskhollow.example/";
  settings.AccountAddress = "https://duskhollow.example/account/login";
  settings.DiscordAddress = "https://duskhollow.example/discord";
  if (configure) configure(settings);
  InstallLauncherResources(settings);

  // The hooks go in before the forms exist, so that links opened during start-up are recorded too.
  previous_open_ = std::exchange(window::TMainForm::OpenLink,
                                 [this](const std::string& link) { openedLinks.push_back(link); });
  previous_end_ = std::exchange(window::TMainForm::EndApplication, [this] { ++applicationEnds; });
  window::DragActive = false;
  window::CreateForm(window::MainForm, nullptr, launcherFolder);
  window::CreateForm(window::MainFormFG, window::MainForm, launcherFolder);
}

Window::~Window() {
  // The foreground goes first, because it was created with the background form as its owner.
  delete window::MainFormFG;
  delete window::MainForm;
  window::TMainForm::OpenLink = previous_open_;
  window::TMainForm::EndApplication = previous_end_;
  config::AppSettings = config::Settings();
}

bool Window::WaitForRunEnd() {
  auto& fg = Foreground();
  // UpdateRun may still be null here. The buttons get a wait of their own, with its own time
  // limit.
  const bool ended =
      WaitUntil([&] { return fg.UpdateRun && fg.UpdateRun->Finished(); }) &&
      WaitUntil([&] { return fg.StartBtn->Enabled() && fg.FullCheckBtn->Enabled(); });
  if (!ended) {
    ADD_FAILURE() << "the update run did not end; status \"" << fg.lblStatus->Caption() << "\", "
                  << boxes.Records().size() << " message boxes";
    for (const auto& box : boxes.Records()) ADD_FAILURE() << box.caption << ": " << box.text;
  }
  return ended;
}

}  // namespace windowtest
