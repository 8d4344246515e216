// The local check: which listed files must be fetched. A pool of workers, one per logical
// processor, takes entries a few at a time; a worker marks an entry up to date by setting its Size
// to 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FileList.h"
#include "engine/PartFile.h"
#include "engine/RunObserver.h"
#include "engine/RunReport.h"
#include "platform/Thread.h"

namespace engine {

enum CheckMode { FullCheckMode = 0, QuickCheckMode = 1 };

// Files a quick check found current by their digest although they are newer than the stamp (an
// earlier run wrote them and broke off before it wrote the stamp).
struct SkippedFiles {
  uint64_t files = 0, bytes = 0;
};

// Leaves in `list` only the entries to fetch (beneath `gameFolder`), closed by an end marker (or
// nothing at all); the bytes they will take to download. Shows its progress through `report`;
// counts into `skipped`, when given, the files it found current although newer than the stamp.
// An entry to fetch whose local file was digested keeps what a patch would start from
// (File::Patch).
uint64_t CheckLocalFiles(RunReport& report, const std::string& gameFolder, FileList& list, int mode,
                         double stamp, SkippedFiles* skipped = nullptr);

class TCheckerThread : public platform::TThread {
 public:
  // What every worker of one check adds to.
  struct SkippedTally {
    std::atomic<uint64_t> files{0}, bytes{0};
    void Add(uint64_t size) {
      ++files;
      bytes += size;
    }
  };

  TCheckerThread(const std::string& gameFolder, RunObserver& observer, std::mutex& lock,
                 size_t& nextIndex, FileList& files, int mode, double stamp, SkippedTally& skipped);
  ~TCheckerThread() override;

 protected:
  void Execute() override;

 private:
  // What the window's thread reads when it shows the worker's position; outlives the worker so
  // that a queued call never touches a destroyed one.
  struct Progress {
    std::mutex mutex;
    bool alive = true;
    bool queued = false;
    size_t index = 0;
  };

  void QueueShowCheckIndex();
  void SynchronizeShowCheckIndex();
  static void ShowCheckIndex(Progress& progress, RunObserver& observer);
  void CheckEntry(ListedFolders& folders, size_t index);

  int Mode;
  double Stamp;
  FileList& Files;
  size_t& NextIndex;
  std::mutex& Lock;
  const std::string& GameFolder;
  RunObserver& Observer;
  SkippedTally& Skipped;
  std::shared_ptr<Progress> Index = std::make_shared<Progress>();
};

}  // namespace engine
