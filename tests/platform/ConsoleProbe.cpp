// console_probe: a window program (as the launcher is on Windows) that prepares its console the
// way the launcher does and writes what it got into a result file.
//
//   console_probe own|parents RESULT    prepares the console, prints a line, and writes
//                                       "console=0|1 shown=0|1" into RESULT: whether it has a
//                                       console, and whether the line is on that console's screen
//   console_probe --detached ARGS...    starts `console_probe ARGS...` with no console and no
//                                       standard handles to inherit, as the desktop starts a
//                                       program, and returns its exit code
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/System.h"

namespace {

constexpr char kLine[] = "probe line on the console";
constexpr DWORD kLongestWaitMilliseconds = 60000;

bool LineIsOnScreen() {
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (GetConsoleScreenBufferInfo(screen, &info)) {
    text.resize(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1));
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), {0, 0},
                                &read);
    text.resize(read);
  }
  CloseHandle(screen);
  const std::wstring wanted(kLine, kLine + sizeof kLine - 1);
  return text.find(wanted) != std::wstring::npos;
}

int Probe(const wchar_t* mode, const wchar_t* result) {
  platform::os::PrepareConsole(std::wcscmp(mode, L"own") == 0
                                   ? platform::os::ConsoleUse::OwnWhereNone
                                   : platform::os::ConsoleUse::ParentsOnly);
  std::puts(kLine);
  std::fflush(stdout);
  const bool console = GetConsoleWindow() != nullptr;
  const bool shown = console && LineIsOnScreen();
  FILE* out = _wfopen(result, L"w");
  if (!out) return 1;
  std::fprintf(out, "console=%d shown=%d", console ? 1 : 0, shown ? 1 : 0);
  return std::fclose(out) == 0 ? 0 : 1;
}

int StartDetached(int argc, wchar_t** argv) {
  std::wstring line = L"\"" + std::wstring(argv[0]) + L"\"";
  for (int i = 2; i < argc; ++i) line += L" \"" + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &started))
    return 1;
  WaitForSingleObject(started.hProcess, kLongestWaitMilliseconds);
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"--detached") == 0) return StartDetached(argc, argv);
  if (argc != 3) return 2;
  return Probe(argv[1], argv[2]);
}
