// The launcher's entry point: the window when there is a display, the console front end otherwise
// or on request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/ConsoleFrontEnd.h"
#include "engine/SelfReplace.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "version/Version.h"
#ifdef DUSK_HAS_WINDOW
#include "window/Window.h"
#endif
#ifdef DUSK_HAS_WIN32_WINDOW
#include "win32window/Window.h"
#endif

namespace {

// The one %s takes the program's name, so each print passes argv[0]; a literal percent sign added
// to this text would have to be doubled.
const char* kUsage =
    "Usage: %s [--console] [--full-check] [--start] [--timings] [--help] [--version]\n"
    "\n"
    "Brings the game's files up to date from the update server and starts the game.\n"
    "With a display it opens the launcher's window; without one (or with --console) it shows\n"
    "the same status, progress bars, sizes and speed in the terminal.\n"
    "\n"
    "  --console     use the terminal even when a display is available\n"
    "  --full-check  check every file by its digest, not only what changed since the last update\n"
    "  --start       start the game program once the files are up to date (console)\n"
    "  --timings     print how long each phase of the run took and what it did not download\n"
    "                again (resumed bytes, files found current) (console)\n"
    "  --help        show this text\n"
    "  --version     show the launcher's version\n"
    "\n"
    "Exit codes (console): 0 up to date; 1 the launcher carries no usable settings or resources;\n"
    "2 bad arguments; 3 the update failed; 4 the launcher replaced itself and its new copy "
    "carries\n"
    "on; 5 up to date but the game program could not be started.\n";

// The unknown arguments are pointers into argv, not copies, so that array's strings must outlive
// this struct.
struct Arguments {
  console::Options options;
  bool console = false;
  bool help = false;
  bool version = false;
  // The arguments not understood.
  std::vector<const char*> unknown;
};

// Pairs each flag's text with the address of the bool it sets, so a new flag needs one field and
// one row. Parsing goes on after an unknown argument, so one run reports them all.
Arguments Parse(int argc, char** argv) {
  Arguments a;
  const std::pair<const char*, bool*> flags[] = {
      {"--console", &a.console},
      {"--full-check", &a.options.fullCheck},
      {"--start", &a.options.startGame},
      {"--timings", &a.options.timings},
      {"--help", &a.help},
      {"-h", &a.help},
      {"--version", &a.version},
  };
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (const auto& [name, flag] : flags) {
      // Sets the flag and marks the argument as known in one step. Matching is exact: "--Start" or
      // "--start=1" ends up in the unknown list, and a repeated flag changes nothing.
      if (std::strcmp(argv[i], name) == 0) *flag = known = true;
    }
    if (!known) a.unknown.push_back(argv[i]);
  }
  return a;
}

// A variable that is set but empty counts as no display: DISPLAY="" with
// WAYLAND_DISPLAY="wayland-0" gives true, both empty gives false.
bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  // Replaced before parsing, so that the comparisons, the error texts and the stored pointers all
  // use the same strings.
  argv = platform::os::Utf8Arguments(argc, argv);
  const Arguments args = Parse(argc, argv);
  // Needs the parsed --console flag, and comes before the first line printed below.
  platform::os::PrepareConsole(args.console ? platform::os::ConsoleUse::OwnWhereNone
                                            : platform::os::ConsoleUse::ParentsOnly);
  // Checked before help and version, so "--help --foo" prints the usage to stderr and returns 2,
  // not 0.
  if (!args.unknown.empty()) {
    for (const char* argument : args.unknown)
      std::fprintf(stderr, "%s: unknown argument '%s'\n", argv[0], argument);
    std::fprintf(stderr, kUsage, argv[0]);
    return console::kBadArguments;
  }
  if (args.help) {
    std::fprintf(stdout, kUsage, argv[0]);
    return 0;
  }
  if (args.version) {
    std::puts(version::Line("duskhollow-launcher").c_str());
    return 0;
  }
  // Every relative path of the game is the launcher's own folder's.
  if (!platform::os::EnterFolder(platform::ExecutableFolder())) {
    std::perror("cannot enter the launcher's folder");
    return console::kCannotStart;
  }
  // Reached only by a real run: bad arguments, help and version return earlier and leave the
  // launcher's files alone.
  engine::RemoveKeptCopy(platform::ExecutablePath());
  platform::SetApplicationTitle(std::string("Duskhollow Games"));
  // Transfers install no signal handlers of their own.
  platform::os::KeepProcessOnFailedWrites();
#if defined(DUSK_HAS_WIN32_WINDOW)
  // Windows always has a display.
  (void)HasDisplay;
  if (!args.console) return win32window::RunWindow();
#elif defined(DUSK_HAS_WINDOW)
  if (!args.console && HasDisplay()) return window::RunWindow(argc, argv);
#else
  (void)HasDisplay;
#endif
  // The parsed options go to the console alone; neither window call above receives them.
  return console::RunConsole(args.options);
}
