// The launcher's window front end.
#pragma once

namespace window {

// Creates the application, runs the start-up of the background and the foreground window, then
// the event loop until the application ends. Returns 0.
int RunWindow(int argc, char** argv);

// Shows every message box of the program as a modal dialog without owner; a call from another
// thread shows it on the main thread and waits until it is closed.
void InstallMessageBoxDialogs();

}  // namespace window
