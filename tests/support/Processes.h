// Other programs the tests run: tools run to their end, and servers that run while a test lasts.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `argv` to its end with its standard output and error captured through files in `scratch`.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratch);

// The whole content of a file; empty when it cannot be read.
std::string Slurp(const std::string& path);

// A child in its own process group (on Windows, job object), stopped (the whole group) when the
// object goes. Its output goes to `logPath`; when `firstLine` is given, the first line of its
// standard output is read into it before the constructor returns.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& logPath,
        std::string* firstLine = nullptr);
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running();
  void Stop();
  // Waits up to `timeoutMs` for the child to end; its exit code, or -1 when it is still running.
  int Wait(int timeoutMs);

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // its process handle
  void* job_ = nullptr;      // the job holding it and what it starts
#else
  int pid_ = -1;
#endif
  int exit_code_ = -1;
};

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort();
bool Connectable(int port);
// Waits (up to 10 s) until `port` accepts connections, or `child` has ended.
bool WaitUntilConnectable(int port, Child& child);

}  // namespace testsupport
