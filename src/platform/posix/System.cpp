// The POSIX implementation of the per-system interface.
#include "platform/System.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::os {

namespace {

// Given to chmod, which the umask does not narrow.
constexpr mode_t kNewProgramMode = 0755;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

// Forks twice so that the started program is not our child and never becomes a zombie of ours.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // A new session has no controlling terminal. The second fork then leaves the program not the
    // session's leader, so opening a terminal later does not make it the controlling one.
    setsid();
    const pid_t grandchild = fork();
    // _exit rather than exit, so that output buffers copied from the parent are not written a
    // second time.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      // Reads from standard input find the end at once instead of taking from the caller's.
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
  // Tried again after a signal; otherwise the child would stay unreaped and the initial 0 in
  // `status` would pass for success.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The path with every link and "." resolved; empty with errno set when a part of it is missing.
std::string Canonical(const std::string& path) {
  // realpath allocates its result with malloc, so free is the deleter.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// Expects resolved paths and compares whole names: /srv/site2 begins with /srv/site, but the next
// character is "2" and not a slash, so it lies outside. "/" is taken apart because it already ends
// in the slash.
bool IsBeneath(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The first link on the way to `relative` that resolves to a place outside `root`.
std::string LinkLeadingOut(const std::string& root, const std::string& canonicalRoot,
                           const std::string& relative) {
  // Tries ever longer starts of the path: for "a/b/c" these are "a", "a/b" and "a/b/c". A link
  // whose target cannot be resolved counts as leading out too; when no such link is found, the
  // whole of `relative` is the answer.
  std::string prefix;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    prefix = relative.substr(0, end);
    struct stat st {};
    const std::string full = root + "/" + prefix;
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const std::string target = Canonical(full);
      if (target.empty() || !IsBeneath(target, canonicalRoot)) return prefix;
    }
    start = end + 1;
  }
  return relative;
}

// The kernel's own walk beneath `root` (Linux 5.6 and later): one call instead of resolving the
// path in user space. -1 with errno set when it cannot answer; EXDEV also when a link is absolute
// or leads out, which the walk in user space then tells apart.
int OpenBeneathInKernel(const std::string& root, const std::string& relative) {
  // O_PATH gives a descriptor that only stands for the folder, which is enough for the *at calls
  // and needs no read permission on it.
  const int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // For an empty `relative` the root's own descriptor is the result, and the caller closes it.
  if (root_fd < 0 || relative.empty()) return root_fd;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  // The kernel refuses any step that would leave `root_fd`, through ".." or an absolute link, and
  // the magic links of /proc, which jump instead of naming a path.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd =
      static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
  // close may change errno, by which OpenFolderBeneath decides whether to fall back.
  const int saved = errno;
  ::close(root_fd);
  errno = saved;
  return fd;
}

// Resolves the path in user space, then walks the result without following any link.
int OpenFolderBeneathByPath(const std::string& root, const std::string& relative,
                            std::string* link) {
  const std::string canonical_root = Canonical(root);
  if (canonical_root.empty()) return -1;
  // Compared only after resolving, so links that stay beneath the root are accepted. With root
  // /srv/site, where "a" links to /srv/site/c, "a/b" becomes /srv/site/c/b, and the walk opens "c"
  // and then "b".
  const std::string target = Canonical(relative.empty() ? root : root + "/" + relative);
  if (target.empty()) return -1;
  if (!IsBeneath(target, canonical_root)) {
    if (link) *link = LinkLeadingOut(root, canonical_root, relative);
    errno = EXDEV;
    return -1;
  }
  // The resolved path has no link left: walk it without following any, so that a link put in
  // its way meanwhile stops the walk instead of leading it elsewhere.
  int fd = ::open(canonical_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string rest =
      target.size() > canonical_root.size() ? target.substr(canonical_root.size()) : "";
  for (size_t start = 0; fd >= 0 && start < rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    // Skips the empty name before the leading slash of `rest`.
    if (end > start) {
      const std::string name = rest.substr(start, end - start);
      const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The parent is closed whether or not the step worked, so only one descriptor is held at a
      // time; after a failure `fd` becomes -1 and ends the loop with the errno of openat.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fd = next;
    }
    start = end + 1;
  }
  return fd;
}

bool WriteParts(int fd, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) {
    if (!WriteAll(fd, part.data(), part.size())) return false;
  }
  // The data reaches the disk before ReplaceFileWhole gives the file its final name, so the name
  // does not come to stand for contents that were only in memory.
  return ::fsync(fd) == 0;
}

// Copies the first `size` bytes of `from` to the start of `to` through the user's memory, from
// `done` bytes on; false with errno set (ENODATA when `from` ends first).
bool CopyThroughBuffer(int from, int to, uint64_t size, uint64_t done) {
  std::vector<char> buffer(1 << 20);
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // Reaching the end is no error to pread, so errno is set by hand for the callers that report
      // through it.
      errno = ENODATA;
      return false;
    }
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Copies the first `size` bytes of `from` to the start of the empty `to`: in the kernel, which
// shares the blocks where the file system can; false with errno set (ENODATA when `from` ends
// first).
bool CopyLeading(int from, int to, uint64_t size) {
  off_t in = 0, out = 0;
  while (static_cast<uint64_t>(in) < size) {
    const size_t want = static_cast<size_t>(size - static_cast<uint64_t>(in));
    // May copy less than asked; the kernel moves `in` and `out` on by what it copied, and the next
    // round asks for the rest.
    const ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean that the kernel cannot do this copy itself, for example between two file
    // systems; others, such as a full disk, are final.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
      return CopyThroughBuffer(from, to, size, static_cast<uint64_t>(in));
    if (n < 0) return false;
    if (n == 0) {
      errno = ENODATA;
      return false;
    }
  }
  return true;
}

}  // namespace

void ExitProcess(int code) {
  // _exit leaves the C streams' buffers unwritten, so they are flushed first.
  std::fflush(nullptr);
  _exit(code);
}

std::string ExecutablePath() {
  std::error_code ec;
  // A link to the running program's file; with `ec` given, a failure is reported there instead of
  // thrown.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

int64_t CurrentProcessId() {
  return static_cast<int64_t>(getpid());
}

int ProcessorCount() {
  // The processors this process may run on, which a container or taskset may narrow.
  cpu_set_t set;
  // Fails when the system has more processors than cpu_set_t can hold. Then the number online
  // counts, and last hardware_concurrency, which may be 0 and is raised to 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<int>(n);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

char** Utf8Arguments(int&, char** argv) {
  return argv;
}

void PrepareConsole(ConsoleUse) {}

void KeepProcessOnFailedWrites() {
  // With the signal ignored the write itself fails: EFBIG beyond the size limit, EPIPE on a closed
  // connection.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool EnterFolder(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

// libcurl takes the proxy from the environment (http_proxy, https_proxy, no_proxy) by itself.
std::string SystemProxySetting() {
  return {};
}

bool StartProgram(const std::string& program, const std::string& workingFolder) {
  // Downloaded files carry no permission bits: the configured program is made runnable.
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Adds the run bit for user, group and others to the bits already there: 0644 becomes 0755.
  // Whether it worked shows in the second access call.
  if (access(program.c_str(), X_OK) != 0) chmod(program.c_str(), st.st_mode | 0111);
  if (access(program.c_str(), X_OK) != 0) return false;
  return SpawnDetached(program, {}, workingFolder);
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputPath) {
  // The descriptor itself closes when the program starts; the copies dup2 makes for output and
  // error do not carry that flag and stay open.
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // Returns the error number instead of setting errno, so it is copied there below, after the
  // cleanup calls that might change errno.
  const int error = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output);
  if (error != 0) {
    errno = error;
    return -1;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal gives 128 plus the signal's number, as in a shell: SIGKILL, 9,
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ScriptKind DetachedScriptKind() {
  return ScriptKind::PosixShell;
}

bool StartDetachedShellScript(const std::string& script, const std::string& workingFolder) {
  return SpawnDetached("/bin/sh", {script}, workingFolder);
}

// stat follows links, so a link counts as what it leads to and a dangling one as missing. Whatever
// is not a folder counts as a file, devices included.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

bool ForceFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path), ec);
  if (ec) errno = ec.value();
  // An error does not matter when the folder is there all the same, for instance because another
  // process made it meanwhile.
  return !ec || FolderExists(path);
}

int OpenFileForWriting(const std::string& path, bool readBack) {
  const int access = readBack ? O_RDWR : O_WRONLY;
  return ::open(path.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int OpenFileForAppending(const std::string& path) {
  // O_APPEND puts each write at the end the file has at that moment, not at a position remembered
  // from the opening.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// Only errors that leave the question open lead to the second walk: EXDEV may come from an
// absolute link that still ends beneath the root, EAGAIN from a rename during the kernel's walk.
// ENOENT or EACCES are final.
int OpenFolderBeneath(const std::string& root, const std::string& relative, std::string* link) {
  const int fd = OpenBeneathInKernel(root, relative);
  if (fd >= 0) return fd;
  // A kernel without the call, or one that refuses it, or a link to settle: the walk below.
  if (errno != ENOSYS && errno != EPERM && errno != EXDEV && errno != EAGAIN && errno != EINVAL)
    return -1;
  return OpenFolderBeneathByPath(root, relative, link);
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // Blocks open to an unprivileged user times the block unit: 1000 of 4096 bytes give 4096000. The
  // cast makes the product 64 bits wide.
  bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

// When a write of 10 bytes takes 4, the next one offers the other 6. `written` is set after a
// failure too, and a `size` of 0 succeeds without a write.
bool WriteAll(int fd, const char* data, size_t size, size_t* written) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  return done == size;
}

int OpenFileForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Not to be tried again after EINTR: Linux has released the descriptor by then, and its number may
// already stand for another file.
bool CloseFile(int fd) {
  return ::close(fd) == 0;
}

int64_t ReadSome(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    // A short read is returned as it is; only an interruption leads to another try.
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended early; the bytes read until then stay in `data`.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void AdviseSequentialRead(int fd) {
  // A length of 0 stands for everything up to the end of the file.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// The released range reads as zeros afterwards, so it must hold nothing that is still needed. The
// system accepts punching a hole only together with the flag that keeps the size.
void ReleaseLeadingSpace(int fd, uint64_t length) {
  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

bool IdentityOf(int fd, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  identity.size = static_cast<uint64_t>(st.st_size);
  // Nanoseconds in one number: 2 s and 5 ns become 2000000005.
  identity.changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return true;
}

bool ResizeFile(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void* MapFile(int fd, uint64_t size, bool writable) {
  void* view = ::mmap(nullptr, static_cast<size_t>(size),
                      writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  // mmap marks failure with MAP_FAILED, which is not null, so it is translated for the callers.
  return view == MAP_FAILED ? nullptr : view;
}

bool ReserveFile(int fd, uint64_t size) {
  // Returns the error number instead of setting errno, and does not shorten a file; ResizeFile
  // below cuts one that was longer.
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error != 0) {
    errno = error;
    return false;
  }
  return ResizeFile(fd, size);
}

void* MapFileSnapshot(int fd, uint64_t size, const std::string& scratch) {
  // O_NOFOLLOW makes a link at `scratch` an error; otherwise O_TRUNC would empty the file it leads
  // to.
  const int copy = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
  if (copy < 0) return nullptr;
  // Without a name no other program can open the copy, let alone cut it short.
  ::unlink(scratch.c_str());
  // The mapping keeps the nameless copy alive after its descriptor is closed; the disk space comes
  // back when the view is unmapped.
  void* view = CopyLeading(fd, copy, size) ? MapFile(copy, size, false) : nullptr;
  const int saved = errno;
  ::close(copy);
  errno = saved;
  return view;
}

void UnmapFile(void* view, uint64_t size) {
  if (view) ::munmap(view, static_cast<size_t>(size));
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool SetPermissionBits(const std::string& path, uint32_t bits) {
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the rest.
  return ::chmod(path.c_str(), static_cast<mode_t>(bits & 07777)) == 0;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

bool StatusIn(int folder, const std::string& name, EntryStatus& status) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  status.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                : S_ISDIR(st.st_mode) ? EntryKind::Folder
                                      : EntryKind::Other;
  status.permissionBits = st.st_mode & 07777;
  return true;
}

// Looks before opening, since opening a device can itself have an effect, and looks again through
// the descriptor, which stays with the same file whatever happens to the name.
int OpenRegularFileIn(int folder, const std::string& name) {
  EntryStatus status;
  if (!StatusIn(folder, name, status)) return -1;
  if (status.kind != EntryKind::File) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps the call from waiting for a writer should a FIFO have taken the name since
  // the look.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Swapped for something else between the look and the open.
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool WritableIn(int folder, const std::string& name) {
  // Opened without truncating, only to learn whether it may be replaced now.
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool CreateFolderIn(int folder, const std::string& name) {
  return ::mkdirat(folder, name.c_str(), 0777) == 0;
}

bool MoveInto(const std::string& from, int folder, const std::string& name) {
  // Works within one file system only; between two it fails with EXDEV.
  return ::renameat(AT_FDCWD, from.c_str(), folder, name.c_str()) == 0;
}

std::string ReplaceFileWhole(const std::string& path, std::initializer_list<std::string_view> parts,
                             bool executable) {
  // Beside the target, because rename cannot cross file systems; the process id keeps two
  // processes from sharing the name.
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  struct stat st {};
  const bool existing = stat(path.c_str(), &st) == 0;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  bool ok = WriteParts(fd, parts);
  // Kept at once, as the close below may change errno.
  int error = ok ? 0 : errno;
  const auto failed = [&ok, &error] {
    ok = false;
    error = errno;
  };
  // Closed after a failed write too, so that the descriptor is not lost; its own error counts only
  // when there is no earlier one to report.
  if (::close(fd) != 0 && ok) failed();
  // The bits of an existing file win over `executable`; a new file that is not executable keeps
  // what the umask left of kNewFileMode.
  if (ok && (existing || executable) &&
      chmod(temp.c_str(), existing ? st.st_mode & 07777 : kNewProgramMode) != 0)
    failed();
  // The rename comes last and only when all went well, so until then `path` is untouched; a
  // failure at any step removes the temporary file instead.
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) failed();
  if (!ok) {
    std::remove(temp.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  return {};
}

int LockFolder(const std::string& path) {
  // The lock hangs on this open descriptor; O_CLOEXEC keeps a program started meanwhile from
  // holding it on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int CreateNewFile(const std::string& path, uint32_t bits) {
  const mode_t mode = static_cast<mode_t>(bits & 07777);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0 && ::fchmod(fd, mode) != 0) {  // the umask narrowed it
    // The new file is removed again, so that another try does not meet EEXIST.
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

bool RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool FlushFile(int fd) {
  return ::fsync(fd) == 0;
}

void FlushFolder(const std::string& path) {
  // Opening the folder for reading is enough for fsync, which writes its entries so that a
  // finished rename outlasts a crash.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool AddHardLink(const std::string& existing, const std::string& added) {
  return ::link(existing.c_str(), added.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool StatusOfPath(const std::string& path, bool followLink, PathStatus& status) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  status.link = S_ISLNK(st.st_mode);
  // Fills `st` again, now from the target. A dangling link therefore gives false, with `link`
  // already set to true.
  if (status.link && followLink && ::stat(path.c_str(), &st) != 0) return false;
  status.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                : S_ISDIR(st.st_mode) ? EntryKind::Folder
                                      : EntryKind::Other;
  status.permissionBits = st.st_mode & 07777;
  status.size = static_cast<uint64_t>(st.st_size);
  // Inode numbers are unique only within one device, so both are needed to tell files apart.
  status.volume = static_cast<uint64_t>(st.st_dev);
  status.id = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

// Each thread has its own errno, and later calls may overwrite it, so it must be read right after
// the failure.
int LastError() {
  return errno;
}

}  // namespace platform::os
