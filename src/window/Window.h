// The launcher's window front end.
#pragma once

#include <QApplication>

namespace window {

// How a window start-up that failed ends, after its box.
constexpr int kStartupFailed = 1;

// The window's application object. Creating a Qt application applies the environment's locale to
// the C library; this one gives numbers back the "C" locale, so sizes and speeds show a decimal
// point whatever the player's locale.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
};

// Under a Wayland session, the X11 platform (XWayland) when it is there, so that the two layers
// can be placed; the player's own QT_QPA_PLATFORM stands. Call before creating the application.
void ChoosePlatform();

// Creates the application, runs the start-up of the background and the foreground window, then
// the event loop until the application ends. Returns 0, or kStartupFailed when the start-up
// raised an error (shown first with the standard exception display).
int RunWindow(int argc, char** argv);

// What RunWindow does once the application exists and message boxes are set up: creates both
// forms, runs the event loop and destroys the forms.
int RunForms();

// Makes the framework's timers tick on Qt timers: each timer created from now on, on the
// application's thread, gets one; elsewhere a timer stays inert. Pass false to stop giving them.
void InstallQtTimers(bool install = true);

// Shows every message box of the program as a modal dialog without owner; a call from another
// thread shows it on the main thread and waits until it is closed.
void InstallMessageBoxDialogs();

}  // namespace window
