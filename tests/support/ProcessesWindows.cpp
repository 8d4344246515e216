// Tools and servers as Windows processes: CreateProcessW, each server in a job object of its own
// that ends it, with whatever it started, when the test lets it go or ends itself.
#include <windows.h>

#include <stdexcept>

#include "Processes.h"
#include "platform/Text.h"
#include "platform/windows/Wide.h"

namespace testsupport {

namespace {

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    line += platform::os::QuotedArgument(platform::os::Wide(argument));
  }
  return line;
}

// A handle the started program inherits: `path` opened for writing (from its start, or at its end
// when `append`), shared so that the test can read it meanwhile.
HANDLE InheritedOutput(const std::string& path, bool append) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h =
      CreateFileW(platform::os::SystemPath(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                  append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

HANDLE InheritedNothing() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Starts `argv` with the given standard streams, its first thread held when `suspended`.
PROCESS_INFORMATION Start(const std::vector<std::string>& argv, HANDLE out, HANDLE err,
                          bool suspended) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritedNothing();
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = CommandLine(argv);
  PROCESS_INFORMATION started{};
  const std::wstring program = platform::os::SystemPath(argv.at(0));
  const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | (suspended ? CREATE_SUSPENDED : 0), nullptr,
                                 nullptr, &startup, &started);
  CloseHandle(startup.hStdInput);
  if (!ok) {
    throw std::runtime_error("cannot start " + argv.at(0) + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  return started;
}

// A Windows program's text output ends its lines with CR LF (the C runtime's text mode); tests
// compare lines as "\n".
std::string WithLineFeeds(std::string text) {
  platform::ReplaceAll(text, "\r\n", "\n");
  return text;
}

int ExitCode(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratch) {
  const std::string outPath = scratch + "/tool.out", errPath = scratch + "/tool.err";
  const HANDLE out = InheritedOutput(outPath, false);
  const HANDLE err = InheritedOutput(errPath, false);
  PROCESS_INFORMATION started{};
  try {
    started = Start(argv, out, err, false);
  } catch (...) {
    CloseHandle(out);
    CloseHandle(err);
    throw;
  }
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  ToolResult result;
  result.exitCode = ExitCode(started.hProcess);
  CloseHandle(started.hProcess);
  result.out = WithLineFeeds(Slurp(outPath));
  result.err = WithLineFeeds(Slurp(errPath));
  DeleteFileW(platform::os::SystemPath(outPath).c_str());
  DeleteFileW(platform::os::SystemPath(errPath).c_str());
  return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& logPath,
             std::string* firstLine) {
  const HANDLE log = InheritedOutput(logPath, true);
  HANDLE lineRead = nullptr, lineWrite = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (firstLine && !CreatePipe(&lineRead, &lineWrite, &inherit, 0)) {
    CloseHandle(log);
    throw std::runtime_error("CreatePipe failed");
  }
  if (lineRead) SetHandleInformation(lineRead, HANDLE_FLAG_INHERIT, 0);
  // The job ends the child and everything it starts once its last handle closes, also when the
  // test program itself dies.
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION started{};
  try {
    started = Start(argv, firstLine ? lineWrite : log, log, true);
  } catch (...) {
    CloseHandle(log);
    if (firstLine) {
      CloseHandle(lineRead);
      CloseHandle(lineWrite);
    }
    throw;
  }
  AssignProcessToJobObject(job_, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  CloseHandle(log);
  process_ = started.hProcess;
  if (firstLine) {
    CloseHandle(lineWrite);
    char c;
    DWORD got = 0;
    while (ReadFile(lineRead, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') firstLine->push_back(c);
    }
    CloseHandle(lineRead);  // the server's later output goes nowhere; it writes its log to stderr
  }
}

bool Child::Running() {
  if (!process_) return false;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return true;
  exit_code_ = ExitCode(process_);
  Stop();  // anything it started that is left
  return false;
}

// Windows has no polite request to end a console program from outside; the job ends it.
void Child::Stop() {
  if (!process_) return;
  TerminateJobObject(job_, 1);
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  CloseHandle(job_);
  process_ = nullptr;
  job_ = nullptr;
}

}  // namespace testsupport
