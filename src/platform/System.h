// What differs from one operating system to another: the running process, starting programs, and
// the file-system calls the layer needs. Names carry no system type; paths are UTF-8 bytes in the
// system's own form. This build's implementation is posix/System.cpp; another system's sits
// beside it. The rest of the program reaches these through Process.h and Files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// The names keep clear of windows.h's (CreateFile, ReplaceFile): it makes those macros, which
// would rename ours wherever it is included first, as curl.h includes it on Windows.

// Ends the process at once with the given exit code, output flushed; no destructor runs.
[[noreturn]] void ExitProcess(int code);

// Full path of the running executable; empty when the system cannot say.
std::string ExecutablePath();
int64_t CurrentProcessId();
// The processors this process may run on (at least 1).
int ProcessorCount();

// main's arguments in UTF-8: `argv` itself where the system hands them over so; on Windows, which
// hands main the ANSI code page's, the process's wide command line converted (`argc` follows it).
// The texts live as long as the process.
char** Utf8Arguments(int& argc, char** argv);
// Where the program's console comes from on a system that starts a window program without one:
// only the console of the program that started it, or, where there is none and the standard
// output and error go nowhere (started from the desktop), a console of its own.
enum class ConsoleUse { ParentsOnly, OwnWhereNone };
// Makes the console, where there is one, show the UTF-8 the program writes and act on the
// terminal's control sequences (moving the cursor, clearing a line).
void PrepareConsole(ConsoleUse use);
// Makes a write beyond the file-size limit, or to a connection the other side has closed, fail
// like any other write instead of ending the process, where the system would end it.
void KeepProcessOnFailedWrites();
// Makes `path` the process's working folder; false with the error number set.
bool EnterFolder(const std::string& path);

// The proxy setting the user made for this system's web transfers, as the system words it
// ("host:port", or "http=host:port;https=host:port"), read once; empty when there is none, when
// only automatic detection is asked for, or where transfers find theirs by themselves.
std::string SystemProxySetting();

// Starts `program` (taken whole, not split at blanks) with no arguments in `workingFolder`,
// without waiting for it and detached from this process; a program without its run bit gets it
// first. False when it could not be started.
bool StartProgram(const std::string& program, const std::string& workingFolder);
// Starts the shell on `script` fully detached from this process (own session, no terminal), so
// that it outlives it. False when it could not be started.
bool StartDetachedShellScript(const std::string& script, const std::string& workingFolder);
// Runs `program` (looked for on the PATH when it names no folder) with `arguments`, each passed
// as one argument whatever it holds, with its standard output and error going to the file
// `outputPath`, and waits for it to end. Its exit code; -1 with the error number set when it
// could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputPath);
// What StartDetachedShellScript runs: a POSIX shell script, or a batch file for cmd.
enum class ScriptKind { PosixShell, WindowsBatch };
ScriptKind DetachedScriptKind();

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates one folder; false with the error number set when it could not.
bool CreateFolder(const std::string& path);
// Creates a folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const std::string& path);

// Creates `path`, or empties it when it exists, for writing and, when `readBack`, for reading too;
// the descriptor, or -1 with the error number set.
int OpenFileForWriting(const std::string& path, bool readBack = false);

// Opens the folder `relative` ("" for `root` itself) beneath the folder `root` for the *at calls:
// a descriptor, or -1 with the error number set. Links on the way are followed only while they
// stay beneath `root`; when one leads out of it, the error number is EXDEV and `link`, when
// given, receives that link's path relative to `root`.
int OpenFolderBeneath(const std::string& root, const std::string& relative,
                      std::string* link = nullptr);

// Opens `path` for writing at its end, creating it when it is missing: a descriptor, or -1 with
// the error number set.
int OpenFileForAppending(const std::string& path);
// Opens `path` for reading: a descriptor, or -1 with the error number set.
int OpenFileForReading(const std::string& path);
// Ends `fd`; false when closing failed (a write that was deferred may have failed).
bool CloseFile(int fd);
// Reads at most `size` bytes at the current position: how many (0 at the end), or -1 on error.
int64_t ReadSome(int fd, char* data, size_t size);
// Reads exactly `size` bytes at `offset`, leaving the current position; false on error or end.
bool ReadAt(int fd, char* data, size_t size, uint64_t offset);
// Says that `fd` will be read once from start to end (a hint; no error when not taken).
void AdviseSequentialRead(int fd);
// Gives back the disk space of the first `length` bytes of `fd` without changing its size, where
// the file system can (a hint; no error when it cannot).
void ReleaseLeadingSpace(int fd, uint64_t length);
// Size and last change of the open file `fd`: two looks that agree mean, in practice, that nothing
// wrote it in between. False with the error number set.
struct FileIdentity {
  uint64_t size = 0;
  int64_t changed = 0;  // in the system's own units
  bool operator==(const FileIdentity&) const = default;
};
bool IdentityOf(int fd, FileIdentity& identity);
// Sets the length of the open file `fd`; false with the error number set.
bool ResizeFile(int fd, uint64_t size);
// Makes the open file `fd` `size` bytes long with its disk space taken now, so that writing it
// through a mapping cannot find the disk full (which ends the process instead of failing a
// write); false with the error number set, ENOSPC when the disk has no room.
bool ReserveFile(int fd, uint64_t size);
// Maps the first `size` bytes (above 0) of the open file `fd` into memory, read-only or, when
// `writable` (`fd` open for reading and writing, at least `size` long), written through to the
// file. The pages are the file's, read in as they are touched: mapping a large file costs no
// memory of the process's own. nullptr with the error number set. The view outlives `fd`.
void* MapFile(int fd, uint64_t size, bool writable);
// Maps the first `size` bytes (above 0) of the open file `fd` read-only, out of reach of any
// program that cuts the file short: reading a page that a shorter file lost ends the process.
// Where the system lets a mapped file be cut short (POSIX), the view is of a copy made at
// `scratch` that loses its name at once: it costs disk space (none where the file system shares
// the blocks) rather than memory, and is gone with the view. Elsewhere (Windows refuses to shorten
// a mapped file) the view is of the file itself. nullptr with the error number set: ENOSPC when
// there is no room for the copy; ENODATA when the copy finds fewer than `size` bytes.
void* MapFileSnapshot(int fd, uint64_t size, const std::string& scratch);
// Ends a view MapFile or MapFileSnapshot gave; a file must be unmapped before another takes its
// name.
void UnmapFile(void* view, uint64_t size);
// Removes the file `path`; false with the error number set.
bool RemoveFile(const std::string& path);
bool SetPermissionBits(const std::string& path, uint32_t bits);
// True when the process's standard output is a terminal (not a file or a pipe) that acts on
// control sequences.
bool StandardOutputIsTerminal();

// What is at `name` in the folder `folder` (a descriptor from OpenFolderBeneath), looked at
// without following a link; false with the error number set when nothing is there.
enum class EntryKind { File, Folder, Other };
struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  uint32_t permissionBits = 0;
};
bool StatusIn(int folder, const std::string& name, EntryStatus& status);
// Opens the regular file `name` in `folder` for reading, never following a link and never
// opening anything else (a FIFO or a device could block or act); -1 with the error number set.
int OpenRegularFileIn(int folder, const std::string& name);
// True when the file `name` in `folder` could be opened for writing now (not in use by a running
// program); it is not changed. False with the error number set.
bool WritableIn(int folder, const std::string& name);
// Creates the folder `name` in `folder`; false with the error number set.
bool CreateFolderIn(int folder, const std::string& name);
// Moves the file `from` to `name` in `folder`, replacing what is there (a link there is replaced,
// not followed); false with the error number set.
bool MoveInto(const std::string& from, int folder, const std::string& name);

// Bytes the file system holding `path` has free for this user; false when it cannot be asked.
bool FreeSpace(const std::string& path, uint64_t& bytes);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. False when a
// write fails or writes nothing; `written`, when given, receives how many bytes went out.
bool WriteAll(int fd, const char* data, size_t size, size_t* written = nullptr);

// Writes `parts` one after another to `path` through a temporary file beside it that then takes
// its place, so that `path` is either whole or as it was. An existing file keeps its permission
// bits; a new one is runnable when `executable`. Empty on success, else why it failed.
std::string ReplaceFileWhole(const std::string& path, std::initializer_list<std::string_view> parts,
                             bool executable);

// The publisher's calls: it writes a site that a web server serves while it is being updated.

// Takes the lock that keeps a second publisher off the folder `path`, without waiting: a
// descriptor that holds it until it is closed; -1 with EWOULDBLOCK when another process holds
// it, or with the error number set when the folder cannot be opened.
int LockFolder(const std::string& path);
// Creates the file `path` for writing, never one that exists (EEXIST then), with exactly `bits`
// whatever the umask: a descriptor, or -1 with the error number set.
int CreateNewFile(const std::string& path, uint32_t bits);
// Removes the empty folder `path`; false with the error number set.
bool RemoveFolder(const std::string& path);
// Writes what the system still holds of `fd` to the disk; false with the error number set.
bool FlushFile(int fd);
// Writes the folder `path`'s entries (after renames into it) to the disk, where the system leaves
// that to the program (a hint; no error when it cannot).
void FlushFolder(const std::string& path);
// Gives the file `existing` a second name, `added`; false with the error number set.
bool AddHardLink(const std::string& existing, const std::string& added);
// Renames `from` to `to`, replacing a file there; false with the error number set.
bool RenameReplacing(const std::string& from, const std::string& to);
// What `path` is: `link` says whether `path` itself is a link (on Windows a reparse point, such as
// a junction); the rest describes where it leads when `followLink`, else the link itself.
struct PathStatus {
  EntryKind kind = EntryKind::Other;
  bool link = false;
  uint32_t permissionBits = 0;
  uint64_t size = 0;
  // Together they name the file or folder: two paths that reach the same one have the same.
  uint64_t volume = 0;
  uint64_t id = 0;
};
bool StatusOfPath(const std::string& path, bool followLink, PathStatus& status);
// True when the process's standard error is a terminal that acts on control sequences.
bool StandardErrorIsTerminal();

// The error number of the last failed system call.
int LastError();

}  // namespace platform::os
