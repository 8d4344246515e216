#include "engine/Checker.h"

#include <algorithm>
#include <numeric>

#include "engine/Decoder.h"
#include "engine/DownloaderThread.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "skin/ALProgressBar.h"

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

}  // namespace

void CheckLocalFiles(TDownloaderThread& run, FileList& list, int mode, double stamp) {
  if (run.Terminated()) return;
  MoveCriticalEntriesFirst(list);
  run.SetStatus(1);
  run.Display.TotalMax = static_cast<int64_t>(list.size());
  run.Display.TotalPosition = 0;
  run.Publish();

  std::mutex lock;
  size_t next_index = 0;
  list.push_back(File());
  {
    std::vector<std::unique_ptr<TCheckerThread>> workers;
    const int count = platform::LogicalProcessorCount();
    for (int i = 0; i < count; ++i) {
      workers.push_back(std::make_unique<TCheckerThread>(run.Settings.TotalBar, lock, next_index,
                                                         list, mode, stamp));
    }
    while (!workers.empty()) {
      workers.back()->WaitFor();
      workers.pop_back();
    }
  }

  std::erase_if(list, [](const File& f) { return f.Size == 0; });
  run.Expected = std::accumulate(
      list.begin(), list.end(), uint64_t{0},
      [](uint64_t sum, const File& f) { return sum + static_cast<uint64_t>(f.Size); });
  if (!list.empty()) list.push_back(File());
  run.Display.StatusText = String();
  run.Publish();
}

TCheckerThread::TCheckerThread(skin::TALProgressBar* totalBar, std::mutex& lock, size_t& nextIndex,
                               FileList& files, int mode, double stamp)
    : TThread(true),
      Mode(mode),
      Stamp(stamp),
      Files(files),
      NextIndex(nextIndex),
      Lock(lock),
      TotalBar(totalBar) {
  Start();
}

TCheckerThread::~TCheckerThread() {
  WaitFor();
  std::lock_guard guard(Index->mutex);
  Index->alive = false;  // position updates still queued are dropped
}

void TCheckerThread::Execute() {
  for (;;) {
    File* entry;
    {
      std::lock_guard guard(Lock);
      {
        std::lock_guard progress(Index->mutex);
        Index->index = NextIndex;
      }
      entry = &Files[NextIndex];
      if (entry->Size != 0) ++NextIndex;
      QueueShowCheckIndex();
    }
    if (entry->Size == 0) return;
    CheckEntry(*entry);
  }
}

void TCheckerThread::CheckEntry(File& entry) {
  const String path = platform::ToSystemPath(entry.Path);
  if (!platform::FileExists(path)) return;
  if (entry.Once) {
    entry.Size = 0;
    return;
  }
  if (entry.Critical || Mode == FullCheckMode) {
    SynchronizeShowCheckIndex();
    Digest digest{};
    if (FileDigest(path, digest) && digest == entry.Hash) entry.Size = 0;
    return;
  }
  if (entry.Timestamp <= Stamp) entry.Size = 0;
}

void TCheckerThread::ShowCheckIndex(Progress& progress, skin::TALProgressBar* bar) {
  std::lock_guard guard(progress.mutex);
  progress.queued = false;
  if (progress.alive) bar->SetPosition(static_cast<int64_t>(progress.index));
}

// The shown position is read when the call runs, so one waiting call per worker is enough.
void TCheckerThread::QueueShowCheckIndex() {
  {
    std::lock_guard guard(Index->mutex);
    if (Index->queued) return;
    Index->queued = true;
  }
  TThread::Queue([progress = Index, bar = TotalBar] { ShowCheckIndex(*progress, bar); });
}

void TCheckerThread::SynchronizeShowCheckIndex() {
  TThread::Synchronize([this] { ShowCheckIndex(*Index, TotalBar); });
}

}  // namespace engine
