#include "engine/Checker.h"

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "engine/Decoder.h"
#include "engine/PartFile.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace engine {

namespace {

// Critical entries first, in their order; the order of the others may change.
void MoveCriticalEntriesFirst(FileList& list) {
  size_t first = 0;
  while (first < list.size() && list[first].Critical) ++first;
  for (size_t pos = first + 1; pos < list.size(); ++pos) {
    if (list[pos].Critical) std::swap(list[first++], list[pos]);
  }
}

// Entries a worker takes at once. Looking at a file that needs no digest costs about as much as
// taking it, so one at a time would spend the check on the lock and the progress hand-off.
constexpr size_t kEntriesPerTake = 64;

}  // namespace

uint64_t CheckLocalFiles(RunReport& report, const std::string& gameFolder, FileList& list, int mode,
                         double stamp, SkippedFiles* skipped) {
  MoveCriticalEntriesFirst(list);
  report.SetStatus(RunStatus::CheckingFiles);
  report.Display.TotalMax = static_cast<int64_t>(list.size());
  report.Display.TotalPosition = 0;
  report.Publish();

  std::mutex lock;
  size_t next_index = 0;
  TCheckerThread::SkippedTally tally;
  list.push_back(File());
  {
    std::vector<std::unique_ptr<TCheckerThread>> workers;
    const int count = platform::LogicalProcessorCount();
    for (int i = 0; i < count; ++i) {
      workers.push_back(std::make_unique<TCheckerThread>(gameFolder, report.Observer, lock,
                                                         next_index, list, mode, stamp, tally));
    }
    while (!workers.empty()) {
      workers.back()->WaitFor();
      workers.pop_back();
    }
  }

  list.pop_back();  // the end marker
  if (skipped) *skipped = {tally.files.load(), tally.bytes.load()};
  std::erase_if(list, [](const File& f) { return f.Size == 0; });
  const uint64_t expected = std::accumulate(
      list.begin(), list.end(), uint64_t{0},
      [](uint64_t sum, const File& f) { return sum + static_cast<uint64_t>(f.Size); });
  if (!list.empty()) list.push_back(File());
  report.Display.StatusText = String();
  report.Publish();
  return expected;
}

TCheckerThread::TCheckerThread(const std::string& gameFolder, RunObserver& observer,
                               std::mutex& lock, size_t& nextIndex, FileList& files, int mode,
                               double stamp, SkippedTally& skipped)
    : TThread(true),
      Mode(mode),
      Stamp(stamp),
      Files(files),
      NextIndex(nextIndex),
      Lock(lock),
      GameFolder(gameFolder),
      Observer(observer),
      Skipped(skipped) {
  Start();
}

TCheckerThread::~TCheckerThread() {
  WaitFor();
  std::lock_guard guard(Index->mutex);
  Index->alive = false;  // position updates still queued are dropped
}

void TCheckerThread::Execute() {
  // The end marker is known by its place, the list's last; an entry's size says nothing about it.
  const size_t end = Files.size() - 1;
  ListedFolders folders(GameFolder);
  for (;;) {
    size_t first, last;
    {
      std::lock_guard guard(Lock);
      first = NextIndex;
      last = std::min(first + kEntriesPerTake, end);
      NextIndex = last;
      {
        std::lock_guard progress(Index->mutex);
        Index->index = first;
      }
      QueueShowCheckIndex();
    }
    if (first == end) return;
    for (size_t taken = first; taken < last; ++taken) CheckEntry(folders, taken);
  }
}

void TCheckerThread::CheckEntry(ListedFolders& folders, size_t index) {
  File& entry = Files[index];
  // Only a regular file reached beneath the game folder can be current: a link, a FIFO or a
  // device where a file is listed, or a file behind a folder link that leads out, is fetched.
  // A file whose digest is not needed is only looked at, never opened.
  // A file newer than the stamp may have been written by a run that broke off before it could
  // write the stamp: reading it is far cheaper than fetching it again, so it is hashed.
  bool newer_than_stamp = false;
  if (entry.Once || !(entry.Critical || Mode == FullCheckMode)) {
    if (!ListedFileExists(folders, entry.Path)) return;
    if (entry.Once || entry.Timestamp <= Stamp) {
      entry.Size = 0;
      return;
    }
    newer_than_stamp = true;
  }
  const int fd = OpenListedFile(folders, entry.Path);
  if (fd < 0) {
    // There, but not readable: said as the digest of a file that cannot be opened says it.
    if (errno == EACCES || errno == EPERM) {
      Observer.ShowMessage({entry.Path, platform::LastErrorText(), platform::MessageIcon::None});
    }
    return;
  }
  {
    std::lock_guard progress(Index->mutex);
    Index->index = index;
  }
  SynchronizeShowCheckIndex();
  // Looked at before it is read: a file that changes while it is digested no longer matches.
  platform::os::FileIdentity identity;
  const bool identified = platform::os::IdentityOf(fd, identity);
  Digest digest{};
  DigestOf(fd, digest);
  if (digest == entry.Hash) {
    if (newer_than_stamp) Skipped.Add(static_cast<uint64_t>(entry.Size));
    entry.Size = 0;
  } else if (identified) {
    entry.Patch = std::make_shared<PatchPlan>(PatchPlan{digest, identity});
  }
  platform::os::CloseFile(fd);
}

void TCheckerThread::ShowCheckIndex(Progress& progress, RunObserver& observer) {
  std::lock_guard guard(progress.mutex);
  progress.queued = false;
  if (progress.alive) observer.ShowCheckPosition(static_cast<int64_t>(progress.index));
}

// The shown position is read when the call runs, so one waiting call per worker is enough.
void TCheckerThread::QueueShowCheckIndex() {
  {
    std::lock_guard guard(Index->mutex);
    if (Index->queued) return;
    Index->queued = true;
  }
  TThread::Queue(
      [progress = Index, observer = &Observer] { ShowCheckIndex(*progress, *observer); });
}

void TCheckerThread::SynchronizeShowCheckIndex() {
  TThread::Synchronize([this] { ShowCheckIndex(*Index, Observer); });
}

}  // namespace engine
