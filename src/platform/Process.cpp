#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace platform {

void ExitProcess(int code) {
  std::fflush(nullptr);
  _exit(code);
}

String ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? String() : String::fromStdString(path.string());
}

String ExecutableFolder() {
  const String path = ExecutablePath();
  return path.left(path.lastIndexOf(u'/') + 1);
}

String ExecutableName() {
  const String path = ExecutablePath();
  return path.mid(path.lastIndexOf(u'/') + 1);
}

int64_t CurrentProcessId() {
  return static_cast<int64_t>(getpid());
}

namespace {
std::atomic<int> processor_override{0};
}  // namespace

void OverrideLogicalProcessorCount(int count) {
  processor_override = count;
}

int LogicalProcessorCount() {
  if (processor_override > 0) return processor_override;
  // The processors this process may run on, which a container or taskset may narrow.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<int>(n);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// Forks twice so that the started program is not our child and never becomes a zombie of ours.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool StartProgram(const String& program, const String& workingFolder) {
  const std::string path = program.toStdString();
  // Downloaded files carry no permission bits: the configured program is made runnable.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (access(path.c_str(), X_OK) != 0) chmod(path.c_str(), st.st_mode | 0111);
  if (access(path.c_str(), X_OK) != 0) return false;
  return SpawnDetached(path, {}, workingFolder.toStdString());
}

bool StartDetachedShellScript(const String& script, const String& workingFolder) {
  return SpawnDetached("/bin/sh", {script.toStdString()}, workingFolder.toStdString());
}

}  // namespace platform
