// A stand-in for the game that the launcher's start button starts: writes "started.txt" beside
// itself with the number of arguments it got and the folder it was started in (UTF-8), one a line.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

// The path of a file beside this program.
std::wstring Beside(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

}  // namespace

int wmain(int argc, wchar_t**) {
  FILE* file = _wfopen(Beside(L"started.txt").c_str(), L"wb");
  if (!file) return 1;
  std::fprintf(file, "%d\n%s\n", argc - 1, Utf8(CurrentFolder()).c_str());
  return std::fclose(file) == 0 ? 0 : 1;
}
