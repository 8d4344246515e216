// The Windows implementation of the per-system interface. Paths arrive as UTF-8 with "/" or "\"
// between folders and become UTF-16 once, here; descriptors are the C runtime's, each over a
// HANDLE (_get_osfhandle gives it back), so that the rest of the program keeps its ints.
#include "platform/System.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>
#include <winhttp.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "platform/windows/Wide.h"

namespace platform::os {

namespace {

// The Windows error code behind the last errno this file set; LastError shows it while errno
// still holds the number it was turned into, as the launcher's boxes show the system's own code.
struct SystemError {
  int number = 0;
  DWORD code = 0;
};
thread_local SystemError last_system_error;

int ErrnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // in use: a file that cannot be opened shows why, as denied
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_USER_MAPPED_FILE:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// Sets errno from the Windows error `code` and keeps the code for LastError.
void KeepError(DWORD code = GetLastError()) {
  errno = ErrnoFor(code);
  last_system_error = {errno, code};
}

// An error of our own, with no Windows code behind it.
void KeepErrno(int number) {
  errno = number;
  last_system_error = {};
}

template <typename T>
T Failed(T result, DWORD code = GetLastError()) {
  KeepError(code);
  return result;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The folder at `path`, following links, for reading its name and opening names in it.
HANDLE OpenFolderHandle(const std::wstring& path) {
  return Open(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

// `handle` as a descriptor that owns it; -1 (and the handle closed) when the table is full.
int Descriptor(HANDLE handle, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    KeepErrno(EMFILE);
  }
  return fd;
}

// The largest piece one ReadFile or WriteFile call is given (they count in a DWORD).
constexpr size_t kMaxPiece = size_t{1} << 30;

DWORD PieceOf(size_t left) {
  return static_cast<DWORD>(std::min(left, kMaxPiece));
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The longest path a Windows file system keeps, in UTF-16 units.
constexpr size_t kMaxPathUnits = 32767;

// Where an open file or folder really is, every link on the way resolved: its volume and its path
// on that volume. (GetFinalPathNameByHandleW would say it in one, but Wine's cannot past MAX_PATH.)
struct Location {
  DWORD volume = 0;
  std::wstring path;
};

bool LocationOf(HANDLE handle, Location& where) {
  BY_HANDLE_FILE_INFORMATION info{};
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + kMaxPathUnits * sizeof(wchar_t));
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size())))
    return Failed(false);
  const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  where = {info.dwVolumeSerialNumber,
           std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t))};
  return true;
}

bool SameText(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// True when `inner` is `root` or inside it; names compare without case, as the file system does.
bool IsBeneath(const Location& inner, const Location& root) {
  std::wstring_view base = root.path;
  if (!base.empty() && base.back() == L'\\') base.remove_suffix(1);
  const std::wstring_view path = inner.path;
  return inner.volume == root.volume && path.size() >= base.size() &&
         SameText(path.substr(0, base.size()), base) &&
         (path.size() == base.size() || path[base.size()] == L'\\');
}

// Where the folder at `path` leads; false when it cannot be opened.
bool LocationAt(const std::wstring& path, Location& where) {
  const HANDLE handle = OpenFolderHandle(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = LocationOf(handle, where);
  ::CloseHandle(handle);
  return known;
}

// The first part of `relative` that leads outside `root`, in UTF-8 with "/"; `relative` itself
// when no single part does.
std::string LinkLeadingOut(const std::wstring& rootPath, const Location& root,
                           const std::string& relative) {
  for (size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
    const std::string prefix = relative.substr(0, end);
    Location where;
    if (!LocationAt(JoinedPath(rootPath, prefix), where) || !IsBeneath(where, root)) return prefix;
    if (end == std::string::npos) return relative;
  }
}

// The paths of the folder descriptors OpenFolderBeneath gave, in the "\\?\" form, for the calls
// that take a name in a folder; a descriptor leaves it when it is closed.
class FolderPaths {
 public:
  void Add(int fd, std::wstring path) {
    const std::lock_guard lock(mutex_);
    paths_[fd] = std::move(path);
  }
  void Remove(int fd) {
    const std::lock_guard lock(mutex_);
    paths_.erase(fd);
  }
  std::wstring Find(int fd) const {
    const std::lock_guard lock(mutex_);
    const auto found = paths_.find(fd);
    return found == paths_.end() ? std::wstring() : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int, std::wstring> paths_;
};

FolderPaths& OpenFolders() {
  static FolderPaths folders;
  return folders;
}

// `name` in the folder `folder` (a descriptor from OpenFolderBeneath), in the "\\?\" form.
std::wstring PathIn(int folder, const std::string& name) {
  const std::wstring folderPath = OpenFolders().Find(folder);
  if (folderPath.empty()) {
    KeepErrno(EBADF);
    return {};
  }
  return JoinedPath(folderPath, name);
}

// Attributes of `path` itself (a link is not followed); false with errno set.
bool AttributesOf(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (path.empty()) return false;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Failed(false);
  return true;
}

// Moves `from` to `to`, replacing what is there; a read-only file there is replaced too, as a
// rename over it replaces it on other systems.
bool MoveReplacing(const std::wstring& from, const std::wstring& to) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(from.c_str(), to.c_str(), kFlags)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) &&
      ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::MoveFileExW(from.c_str(), to.c_str(), kFlags)) return true;
    ::SetFileAttributesW(to.c_str(), attributes);
  }
  return Failed(false, error);
}

// Writes all `size` bytes, piece by piece; false with errno set when a write fails or writes
// nothing. `written` receives how many bytes went out.
bool WriteToHandle(HANDLE handle, const char* data, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    DWORD n = 0;
    if (!::WriteFile(handle, data + written, PieceOf(size - written), &n, nullptr))
      return Failed(false);
    if (n == 0) return Failed(false, ERROR_WRITE_FAULT);
    written += n;
  }
  return true;
}

bool WriteParts(HANDLE handle, std::initializer_list<std::string_view> parts) {
  size_t written = 0;
  for (const std::string_view part : parts) {
    if (!WriteToHandle(handle, part.data(), part.size(), written)) return false;
  }
  return ::FlushFileBuffers(handle) ? true : Failed(false);
}

// Starts `commandLine` with `flags`, in `workingFolder`, inheriting no handle; nothing waits for
// it.
bool StartDetached(const std::wstring& application, std::wstring commandLine,
                   const std::string& workingFolder, DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::wstring folder = workingFolder.empty() ? std::wstring() : Wide(workingFolder);
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return Failed(false);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.starts_with("//") || path.starts_with("\\\\");
}

}  // namespace

void ExitProcess(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

std::string ExecutablePath() {
  // A path longer than MAX_PATH is cut to the buffer: grow it until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string utf8 = Narrow(path);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

int64_t CurrentProcessId() {
  return static_cast<int64_t>(::GetCurrentProcessId());
}

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<uint64_t>(process));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

char** Utf8Arguments(int& argc, char** argv) {
  struct Arguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
  };
  static Arguments arguments;
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), ::LocalFree);
  if (!wide) return argv;
  arguments.texts.clear();
  for (int i = 0; i < count; ++i) arguments.texts.push_back(Narrow(wide.get()[i]));
  arguments.pointers.clear();
  for (std::string& text : arguments.texts) arguments.pointers.push_back(text.data());
  arguments.pointers.push_back(nullptr);
  argc = count;
  return arguments.pointers.data();
}

namespace {

bool HasStandardHandle(FILE* stream) {
  const int fd = _fileno(stream);
  return fd >= 0 && _get_osfhandle(fd) >= 0;
}

// Points a standard stream that had no handle at the console the process now has.
void ConnectToConsole(FILE* stream) {
  if (std::freopen("CONOUT$", "w", stream)) return;
  // Some C runtimes (Wine's) reopen only a stream that already had a descriptor; a window
  // program's standard streams have none. Give the stream its usual descriptor on the console.
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
  if (fd < 0) {
    ::CloseHandle(console);
    return;
  }
  const int standard = stream == stderr ? 2 : 1;
  if (_dup2(fd, standard) == 0) stream->_file = standard;
  _close(fd);
}

}  // namespace

void PrepareConsole(ConsoleUse use) {
  // The launcher is a window program, which the system starts without a console: it prints to the
  // console of the shell that started it, while standard handles the shell redirected stay as
  // they are. Started from the desktop, where its output would go nowhere, it opens its own when
  // asked to.
  const bool consoleOpened = ::AttachConsole(ATTACH_PARENT_PROCESS) ||
                             (use == ConsoleUse::OwnWhereNone && !HasStandardHandle(stdout) &&
                              !HasStandardHandle(stderr) && ::AllocConsole());
  if (consoleOpened) {
    for (FILE* stream : {stdout, stderr}) {
      if (!HasStandardHandle(stream)) ConnectToConsole(stream);
    }
  }
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode))
    ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Windows sends no signal for either: the write fails.
void KeepProcessOnFailedWrites() {}

bool EnterFolder(const std::string& path) {
  return ::SetCurrentDirectoryW(Wide(path).c_str()) ? true : Failed(false);
}

std::string SystemProxySetting() {
  static const std::string setting = [] {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::string();
    const std::string proxy = config.lpszProxy ? Narrow(config.lpszProxy) : std::string();
    for (LPWSTR text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl}) {
      if (text) ::GlobalFree(text);
    }
    return proxy;
  }();
  return setting;
}

bool StartProgram(const std::string& program, const std::string& workingFolder) {
  // A relative program is found in the working folder, as it is where the folder is entered first.
  const std::string full =
      IsAbsolute(program) || workingFolder.empty() ? program : workingFolder + "/" + program;
  const std::wstring path = SystemPath(full);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(false);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    KeepErrno(EISDIR);
    return false;
  }
  return StartDetached(path, L"\"" + Wide(full) + L"\"", workingFolder,
                       CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE);
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputPath) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE output =
      ::CreateFileW(SystemPath(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return Failed(-1);
  std::wstring commandLine = QuotedArgument(Wide(program));
  for (const std::string& argument : arguments)
    commandLine += L' ' + QuotedArgument(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  // No application name: the system looks for the program as a command line's first word.
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                        nullptr, &startup, &process);
  const DWORD error = ::GetLastError();
  ::CloseHandle(output);
  if (!started) return Failed(-1, error);
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

ScriptKind DetachedScriptKind() {
  return ScriptKind::WindowsBatch;
}

bool StartDetachedShellScript(const std::string& script, const std::string& workingFolder) {
  std::wstring system(MAX_PATH, L'\0');
  const UINT n = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (n == 0 || n >= system.size()) return Failed(false);
  system.resize(n);
  const std::wstring cmd = system + L"\\cmd.exe";
  // cmd takes the outer quotes off what follows /c and runs the rest, the quoted script, as is;
  // /d skips the user's AutoRun commands. The batch runs in a console of its own that has no
  // window, which the programs it runs (ping, taskkill) share, so that none of them shows one.
  const std::wstring batch = BackslashPath(script);
  return StartDetached(cmd, L"\"" + cmd + L"\" /d /c \"\"" + batch + L"\"\"", workingFolder,
                       CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::string& path) {
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? true : Failed(false);
}

bool ForceFolders(const std::string& path) {
  // Every parent in turn; a drive or share at the start cannot be made and need not be.
  DWORD error = ERROR_SUCCESS;
  for (size_t end = path.find_first_of("/\\", 1); end != std::string::npos;
       end = path.find_first_of("/\\", end + 1)) {
    const std::string parent = path.substr(0, end);
    if (!FolderExists(parent) && !::CreateDirectoryW(SystemPath(parent).c_str(), nullptr))
      error = GetLastError();
  }
  if (!FolderExists(path) && !::CreateDirectoryW(SystemPath(path).c_str(), nullptr))
    error = GetLastError();
  if (FolderExists(path)) return true;
  return Failed(false, error == ERROR_SUCCESS ? ERROR_PATH_NOT_FOUND : error);
}

int OpenFileForWriting(const std::string& path, bool readBack) {
  // Others may read it meanwhile, as the update's targets allow; it may be renamed or removed
  // while open, as elsewhere.
  const DWORD access = GENERIC_WRITE | (readBack ? GENERIC_READ : 0);
  const HANDLE handle =
      Open(SystemPath(path), access, kShareAll, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return Failed(-1);
  return Descriptor(handle, readBack ? _O_RDWR : _O_WRONLY);
}

int OpenFileForAppending(const std::string& path) {
  const HANDLE handle = Open(SystemPath(path), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return Failed(-1);
  return Descriptor(handle, _O_WRONLY | _O_APPEND);
}

int OpenFolderBeneath(const std::string& root, const std::string& relative, std::string* link) {
  const std::wstring rootPath = AbsolutePath(root);
  const std::wstring path = relative.empty() ? rootPath : JoinedPath(rootPath, relative);
  // The root stays open while the rest is opened, so it cannot be swapped meanwhile.
  const HANDLE rootHandle = OpenFolderHandle(rootPath);
  if (rootHandle == INVALID_HANDLE_VALUE) return Failed(-1);
  const HANDLE handle = relative.empty() ? rootHandle : OpenFolderHandle(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    ::CloseHandle(rootHandle);
    return Failed(-1, error);
  }
  // What was opened is checked, not the path: a link put in the way after a look at the path
  // cannot lead elsewhere.
  Location rootPlace, place;
  const bool known = LocationOf(rootHandle, rootPlace) && LocationOf(handle, place);
  const DWORD error = GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = ::GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (handle != rootHandle) ::CloseHandle(rootHandle);
  if (!known || !folder || !IsBeneath(place, rootPlace)) {
    ::CloseHandle(handle);
    if (!known) {
      KeepError(error);
    } else if (!IsBeneath(place, rootPlace)) {
      if (link) *link = LinkLeadingOut(rootPath, rootPlace, relative);
      KeepErrno(EXDEV);
    } else {
      KeepError(ERROR_DIRECTORY);
    }
    return -1;
  }
  const int fd = Descriptor(handle, _O_RDONLY);
  if (fd >= 0) OpenFolders().Add(fd, path);
  return fd;
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(SystemPath(path).c_str(), &available, nullptr, nullptr))
    return Failed(false);
  bytes = available.QuadPart;
  return true;
}

bool WriteAll(int fd, const char* data, size_t size, size_t* written) {
  size_t done = 0;
  const bool whole = WriteToHandle(HandleOf(fd), data, size, done);
  if (written) *written = done;
  return whole;
}

int OpenFileForReading(const std::string& path) {
  const HANDLE handle =
      Open(SystemPath(path), GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return Failed(-1);
  return Descriptor(handle, _O_RDONLY);
}

bool CloseFile(int fd) {
  OpenFolders().Remove(fd);
  return _close(fd) == 0;
}

int64_t ReadSome(int fd, char* data, size_t size) {
  DWORD n = 0;
  if (::ReadFile(HandleOf(fd), data, PieceOf(size), &n, nullptr)) return n;
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  return Failed(-1, error);
}

bool ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  // A read at an offset moves a file's position on Windows: it is put back afterwards.
  const HANDLE handle = HandleOf(fd);
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return Failed(false);
  bool ok = true;
  while (ok && size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const bool read = ::ReadFile(handle, data, PieceOf(size), &n, &at);
    ok = read && n > 0;
    if (!ok) KeepError(read ? ERROR_HANDLE_EOF : GetLastError());
    data += n;
    size -= n;
    offset += n;
  }
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return ok;
}

void AdviseSequentialRead(int) {}

void ReleaseLeadingSpace(int, uint64_t) {}

bool IdentityOf(int fd, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(HandleOf(fd), &info)) return Failed(false);
  identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.changed =
      static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool ResizeFile(int fd, uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end))
    return Failed(false);
  return true;
}

bool ReserveFile(int fd, uint64_t size) {
  // Setting the end of a file that is not sparse allocates its clusters (NTFS, FAT), or fails with
  // ERROR_DISK_FULL when the disk lacks them: the length is the reservation. (An explicit
  // FileAllocationInfo request is not taken by Wine.)
  return ResizeFile(fd, size);
}

void* MapFileSnapshot(int fd, uint64_t size, const std::string&) {
  // A file with a mapped view cannot be shortened (ERROR_USER_MAPPED_FILE): no copy is needed.
  return MapFile(fd, size, false);
}

void* MapFile(int fd, uint64_t size, bool writable) {
  const HANDLE mapping =
      ::CreateFileMappingW(HandleOf(fd), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (!mapping) return Failed(nullptr);
  void* view = ::MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0,
                               static_cast<SIZE_T>(size));
  const DWORD error = GetLastError();
  // The view keeps the mapping alive.
  ::CloseHandle(mapping);
  return view ? view : Failed(nullptr, error);
}

void UnmapFile(void* view, uint64_t) {
  if (view) ::UnmapViewOfFile(view);
}

bool RemoveFile(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  if (::DeleteFileW(wide.c_str())) return true;
  // A read-only file is removed too, as an unlink removes it elsewhere.
  const DWORD error = GetLastError();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) &&
      ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::DeleteFileW(wide.c_str())) return true;
    ::SetFileAttributesW(wide.c_str(), attributes);
  }
  return Failed(false, error);
}

// Windows files carry no permission bits: a file nobody may write becomes read-only, any other
// loses that attribute; the rest of the bits have no counterpart.
bool SetPermissionBits(const std::string& path, uint32_t bits) {
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(false);
  const DWORD wanted =
      (bits & 0222) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return true;
  return ::SetFileAttributesW(wide.c_str(), wanted) ? true : Failed(false);
}

bool StandardOutputIsTerminal() {
  // Only a console has a console mode (the NUL device is a character device too); one too old
  // for control sequences gets plain lines.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StatusIn(int folder, const std::string& name, EntryStatus& status) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!AttributesOf(PathIn(folder, name), data)) return false;
  const DWORD attributes = data.dwFileAttributes;
  // A junction or a symbolic link is looked at, not followed.
  status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Other
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::Folder
                                                            : EntryKind::File;
  status.permissionBits = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (status.kind == EntryKind::Folder) status.permissionBits |= 0111;
  return true;
}

int OpenRegularFileIn(int folder, const std::string& name) {
  const std::wstring path = PathIn(folder, name);
  if (path.empty()) return -1;
  const HANDLE handle = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return Failed(-1);
  // Checked on what was opened: a link, a folder or a device is not a regular file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(handle);
    KeepErrno(EINVAL);
    return -1;
  }
  return Descriptor(handle, _O_RDONLY);
}

bool WritableIn(int folder, const std::string& name) {
  // Asks for what replacing it needs, writing and deleting, while letting others do anything:
  // the open fails when a running program or another process's handle does not share that.
  const std::wstring path = PathIn(folder, name);
  if (path.empty()) return false;
  const HANDLE handle =
      Open(path, GENERIC_WRITE | DELETE, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return Failed(false);
  ::CloseHandle(handle);
  return true;
}

bool CreateFolderIn(int folder, const std::string& name) {
  const std::wstring path = PathIn(folder, name);
  if (path.empty()) return false;
  return ::CreateDirectoryW(path.c_str(), nullptr) ? true : Failed(false);
}

bool MoveInto(const std::string& from, int folder, const std::string& name) {
  const std::wstring path = PathIn(folder, name);
  return !path.empty() && MoveReplacing(SystemPath(from), path);
}

std::string ReplaceFileWhole(const std::string& path, std::initializer_list<std::string_view> parts,
                             bool) {
  // Windows has no run bit: every file may be run. An existing file's attributes are kept.
  const std::string temp = path + ".tmp-" + std::to_string(CurrentProcessId());
  const std::wstring target = SystemPath(path);
  const std::wstring wideTemp = SystemPath(temp);
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  const HANDLE handle =
      Open(wideTemp, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    KeepError();
    return "cannot create " + temp + ": " + std::strerror(errno);
  }
  bool ok = WriteParts(handle, parts);
  if (!::CloseHandle(handle) && ok) ok = Failed(false);
  if (ok) ok = MoveReplacing(wideTemp, target);
  if (!ok) {
    const int error = errno;
    ::DeleteFileW(wideTemp.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  if (existing != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), existing);
  return {};
}

int LockFolder(const std::string& path) {
  // Windows takes no byte-range lock on a folder. Its share mode does the work instead: the
  // holder asks for the right to add files and lets nobody else have it, so a second holder's
  // open fails, while anyone may still read, list and change the folder's contents.
  const HANDLE handle =
      Open(SystemPath(path), FILE_ADD_FILE | FILE_READ_ATTRIBUTES,
           FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return Failed(-1, error);
    KeepErrno(EWOULDBLOCK);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return Failed(-1, ERROR_DIRECTORY);
  }
  return Descriptor(handle, _O_RDONLY);
}

// Windows files carry no permission bits: `bits` only decide whether the file is read-only.
int CreateNewFile(const std::string& path, uint32_t bits) {
  const DWORD attributes = (bits & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const HANDLE handle = Open(SystemPath(path), GENERIC_WRITE, kShareAll, CREATE_NEW, attributes);
  if (handle == INVALID_HANDLE_VALUE) return Failed(-1);
  return Descriptor(handle, _O_WRONLY);
}

bool RemoveFolder(const std::string& path) {
  return ::RemoveDirectoryW(SystemPath(path).c_str()) ? true : Failed(false);
}

bool FlushFile(int fd) {
  return ::FlushFileBuffers(HandleOf(fd)) ? true : Failed(false);
}

// NTFS journals its folders' entries itself; a program cannot flush a folder without
// administrator rights.
void FlushFolder(const std::string&) {}

bool AddHardLink(const std::string& existing, const std::string& added) {
  return ::CreateHardLinkW(SystemPath(added).c_str(), SystemPath(existing).c_str(), nullptr)
             ? true
             : Failed(false);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveReplacing(SystemPath(from), SystemPath(to));
}

bool StatusOfPath(const std::string& path, bool followLink, PathStatus& status) {
  const std::wstring wide = SystemPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!AttributesOf(wide, data)) return false;
  status.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = Open(wide, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) return Failed(false);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = GetLastError();
  ::CloseHandle(handle);
  if (!known) return Failed(false, error);
  const DWORD attributes = info.dwFileAttributes;
  status.kind = (status.link && !followLink)              ? EntryKind::Other
                : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder
                                                          : EntryKind::File;
  status.permissionBits = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (status.kind == EntryKind::Folder) status.permissionBits |= 0111;
  status.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  status.volume = info.dwVolumeSerialNumber;
  status.id = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int LastError() {
  if (last_system_error.code != 0 && errno == last_system_error.number)
    return static_cast<int>(last_system_error.code);
  return errno;
}

}  // namespace platform::os
