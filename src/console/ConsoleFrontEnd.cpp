/*
 * Runs one update in the terminal and turns its outcome into an exit code. The display comes first
 * and becomes the message box handler, so that errors while loading the settings are already
 * printed through it. The settings, text catalog and stamp then go to a downloader thread, which
 * is started and waited for before its results are read. A run can also end the whole process
 * through one of two callbacks, and then nothing after the wait is reached.
 */
#include "console/ConsoleFrontEnd.h"

#include <cstdio>

#include "config/Catalog.h"
#include "config/Settings.h"
#include "console/ConsoleDisplay.h"
#include "engine/ConnectionSetting.h"
#include "engine/DownloaderThread.h"
#include "engine/Stamp.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace console {

namespace {

// The order matters: the stamp file's path is built from the GamePath that LoadStartupData fills
// in. If that call throws, AppSettings keeps its empty defaults and the stamp is not read.
void LoadSettings() {
  try {
    config::LoadStartupData();
    engine::ReadStamp(
        engine::StampFilePath(platform::ExecutableFolder(), config::AppSettings.GamePath),
        config::AppSettings.UpdateStamp);
  } catch (const std::exception& e) {
    // As in the window: reported, and the run then stops at the address check.
    platform::ShowException(e);
  }
}

int StartGame() {
  const String folder = platform::ExecutableFolder();
  // Joined as they stand, with no separator added between folder and path.
  const String game = folder + platform::ToSystemPath(config::AppSettings.GamePath);
  if (platform::StartProgram(game, folder)) return kUpToDate;
  std::fprintf(stderr, "The game program %s could not be started.\n",
               platform::Printable(game).c_str());
  return kGameNotStarted;
}

}  // namespace

int RunConsole(const Options& options) {
  platform::SetMainThread();
  ConsoleDisplay display(stdout, platform::os::StandardOutputIsTerminal());
  platform::SetMessageBoxHandler(
      [&display](const String& text, const String& caption, platform::MessageIcon icon) {
        display.ShowMessage(text, caption, icon);
      });

  LoadSettings();
  platform::TStringList catalog;
  config::LoadCatalog(config::kEnglishBase, catalog);

  engine::DownloadSettings settings;
  settings.ServerAddress = config::AppSettings.ServerAddress;
  settings.GamePath = config::AppSettings.GamePath;
  settings.ListPublicKey = config::AppSettings.ListPublicKey;
  settings.Connections = engine::ConnectionsFromSetting(config::AppSettings.Connections);
  settings.FullCheck = options.fullCheck;
  // Finish comes before the exit so that the last state is drawn and the cursor is left below it.
  settings.CloseApplication = [&display] {
    display.Finish();
    platform::ExitProcess(kUpdateFailed);
  };
  settings.EndApplication = [&display] {
    display.Finish();
    std::printf("The launcher has been updated; its new copy continues.\n");
    platform::ExitProcess(kSelfReplaced);
  };

  settings.TransferProblem = [&display](const std::string& address, const String& problem) {
    display.ShowLine(platform::Format("Transfer failed: %1: %2", std::string(address), problem));
  };

  settings.GameFolder = platform::ExecutableFolder();
  // The run gets a pointer to this local list, which outlives it because the function waits for
  // the thread.
  settings.Catalog = &catalog;
  // The display's own starting maximum, 100, so the run and the total bar begin from the same
  // value.
  settings.ShownTotalMax = Bar{}.max;
  engine::TDownloaderThread run(settings, display, config::AppSettings.UpdateStamp);
  run.Start();
  // The timings, savings and verdict below are read only after the thread has ended.
  run.WaitFor();
  display.Finish();
  if (options.timings) {
    // Goes to stderr, apart from the status output on stdout.
    std::fprintf(stderr, "timings: list %.3f s, parse %.3f s, check %.3f s, fetch %.3f s\n",
                 run.Phases().list, run.Phases().parse, run.Phases().check, run.Phases().fetch);
    const engine::TDownloaderThread::Savings& saved = run.Saved();
    std::fprintf(stderr,
                 "not downloaded again: %llu bytes resumed, %llu files (%llu bytes) skipped as "
                 "already current\n",
                 static_cast<unsigned long long>(saved.resumedBytes),
                 static_cast<unsigned long long>(saved.skipped.files),
                 static_cast<unsigned long long>(saved.skipped.bytes));
  }

  // The run's own verdict: a run that stopped with an error after its last download still shows
  // "Download complete".
  if (!run.Succeeded()) return kUpdateFailed;
  // The game is tried only after a successful run, so a failed start returns 5 and never hides a
  // failed update's 3.
  return options.startGame ? StartGame() : kUpToDate;
}

}  // namespace console
