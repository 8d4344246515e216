// The launcher without a window: the same engine, settings, resources and status texts, shown
// in the terminal.
#pragma once

namespace console {

struct Options {
  bool fullCheck = false;  // check every file by its digest
  bool startGame = false;  // start the game program after a successful update
  bool timings = false;    // print how long each phase of the run took, and what it saved
};

// Exit codes of the console front end.
enum ExitCode {
  kUpToDate = 0,       // every file is up to date (and the game was started, when asked)
  kCannotStart = 1,    // the launcher carries no usable settings or resources
  kBadArguments = 2,   // the command line was not understood
  kUpdateFailed = 3,   // the list could not be read, a file could not be fetched or verified, or
                       // the run stopped with an error (a stamp that cannot be written)
  kSelfReplaced = 4,   // the launcher replaced itself; the new copy was started and carries on
  kGameNotStarted = 5  // up to date, but the game program could not be started
};

int RunConsole(const Options& options);

}  // namespace console
