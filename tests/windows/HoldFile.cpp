// holdfile FILE RELEASE: opens FILE without sharing it with anyone (as a game holds its data while
// it runs), prints "holding" once it has it, and closes it when the file RELEASE appears or after
// kLongestHoldSeconds, whichever comes first.
#include <windows.h>

#include <cstdio>

namespace {

constexpr int kLongestHoldSeconds = 300;
constexpr DWORD kPollMilliseconds = 50;

bool Exists(const wchar_t* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: holdfile FILE RELEASE\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holdfile: cannot open %ls (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::puts("holding");
  std::fflush(stdout);
  for (int waited = 0; waited < kLongestHoldSeconds * 1000 && !Exists(argv[2]);
       waited += kPollMilliseconds) {
    Sleep(kPollMilliseconds);
  }
  CloseHandle(file);
  return 0;
}
