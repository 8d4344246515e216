/*
 * Decides for each job whether the site's compressed copy can stay, and makes a new one when it
 * cannot. RunJobs starts the workers, which take job indexes from a shared counter and hand each
 * job to RunJob; that reuses the copy, only digests the source, or calls Compress. A worker writes
 * only to the job whose index it drew, so the jobs need no lock, while the progress counts are
 * atomic and the count of running workers is guarded by a mutex. New copies are still under their
 * temporary names when RunJobs returns.
 */
#include "Copies.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Md5.h"
#include "Names.h"
#include "Support.h"
#include "platform/Files.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkBytes = 1 << 20;  // read and write unit of hashing and compression
constexpr int kBlockSize = 9;            // bzip2 block size (900 kB)

// The workers raise the two done counts, hence the atomics. The totals are set before the first
// thread starts and only read afterwards.
struct Progress {
  std::atomic<uint64_t> filesDone{0};
  std::atomic<uint64_t> bytesDone{0};
  uint64_t filesTotal = 0;
  uint64_t bytesTotal = 0;
};

// Digests the file in chunks, so memory use does not grow with its size. Failure shows only in
// `error`, which stays untouched on success; the digest returned with an error means nothing.
Digest HashFile(const fs::path& path, std::string& error) {
  Fd fd(platform::os::OpenFileForReading(platform::Utf8Path(path)));
  if (fd.get() < 0) {
    error = "cannot open " + Printable(platform::Utf8Path(path)) + ": " + SystemError(errno);
    return {};
  }
  Md5 md5;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    const int64_t n = platform::os::ReadSome(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = "cannot read " + Printable(platform::Utf8Path(path)) + ": " + SystemError(errno);
      return {};
    }
    if (n == 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(n));
  }
  return md5.Final();
}

// The folder-local temporary name of the copy of job `index`.
fs::path TempNameFor(const fs::path& target, size_t index) {
  // The process id keeps two publishers apart and the index keeps apart the jobs of one run, even
  // when their copies share a folder.
  return target.parent_path() / (".~publish-" + std::to_string(platform::os::CurrentProcessId()) +
                                 "-" + std::to_string(index) + ".tmp");
}

// Compresses job.source into job.temp (bzip2, one stream) and digests it in the same pass.
void Compress(Job& job, Progress& progress) {
  Fd in(platform::os::OpenFileForReading(platform::Utf8Path(job.source)));
  if (in.get() < 0) {
    job.error =
        "cannot open " + Printable(platform::Utf8Path(job.source)) + ": " + SystemError(errno);
    return;
  }
  Fd out(CreateTemp(job.temp));
  if (out.get() < 0) {
    job.error =
        "cannot create " + Printable(platform::Utf8Path(job.temp)) + ": " + SystemError(errno);
    // No file was created, so no name is left behind for one.
    job.temp.clear();
    return;
  }
  bz_stream bz{};
  if (BZ2_bzCompressInit(&bz, kBlockSize, 0, 0) != BZ_OK) {
    job.error = "bzip2 set-up failed (out of memory)";
    return;
  }
  // Frees bzip2's state on each of the returns below. It is set up only after a successful init,
  // as there is nothing to free before that.
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzCompressEnd);
  Md5 md5;
  std::vector<char> input(kChunkBytes), output(kChunkBytes);
  int64_t written = 0;
  uint64_t plain = 0;  // what was read, which the digest covers
  for (;;) {
    const int64_t n = platform::os::ReadSome(in.get(), input.data(), input.size());
    if (n < 0) {
      job.error =
          "cannot read " + Printable(platform::Utf8Path(job.source)) + ": " + SystemError(errno);
      return;
    }
    md5.Update(input.data(), static_cast<size_t>(n));
    plain += static_cast<uint64_t>(n);
    bz.next_in = input.data();
    bz.avail_in = static_cast<unsigned>(n);
    // A read of 0 bytes is the end of the source and asks bzip2 to finish. An empty source gets
    // there on the first pass and still yields a complete, valid stream.
    const int action = n == 0 ? BZ_FINISH : BZ_RUN;
    int result = BZ_OK;
    // One call may not be enough, since the output buffer can fill up first. While running, the
    // loop goes on until the input is used up; when finishing, until bzip2 reports the end of the
    // stream, or the tail of the copy would be lost.
    do {
      bz.next_out = output.data();
      bz.avail_out = static_cast<unsigned>(output.size());
      result = BZ2_bzCompress(&bz, action);
      // Only negative codes are errors; bzip2 reports normal progress with positive ones.
      if (result < 0) {
        job.error = "bzip2 compression failed with code " + std::to_string(result);
        return;
      }
      const size_t produced = output.size() - bz.avail_out;
      if (!platform::WriteAll(out.get(), output.data(), produced)) {
        job.error =
            "cannot write " + Printable(platform::Utf8Path(job.temp)) + ": " + SystemError(errno);
        return;
      }
      written += static_cast<int64_t>(produced);
    } while (action == BZ_RUN ? bz.avail_in > 0 : result != BZ_STREAM_END);
    // Counts source bytes, not compressed ones, to match bytesTotal.
    progress.bytesDone += static_cast<uint64_t>(n);
    if (n == 0) break;
  }
  // Some write errors appear only on flushing or closing, so both are checked before the job gets
  // its results. release() gives up the descriptor, which must not be closed a second time.
  if (!platform::os::FlushFile(out.get()) || !platform::os::CloseFile(out.release())) {
    job.error =
        "cannot write " + Printable(platform::Utf8Path(job.temp)) + ": " + SystemError(errno);
    return;
  }
  job.hash = md5.Final();
  job.copySize = written;
  job.plainSize = plain;
}

// A copy is reused when it is a regular file of the size the previous list recorded and the source
// still has the recorded digest. The cheap size test comes first, so a source whose copy is
// missing or has another size is read once, by Compress, rather than twice.
void RunJob(Job& job, const fs::path& site, size_t index, Progress& progress, bool dryRun) {
  std::optional<Digest> firstHash;
  if (job.previous) {
    const std::string copy = platform::Utf8Path(site / platform::FileSystemPath(job.copyRel));
    platform::os::PathStatus st;
    if (platform::os::StatusOfPath(copy, true, st) && st.kind == platform::os::EntryKind::File &&
        static_cast<int64_t>(st.size) == job.previous->size) {
      const Digest hash = HashFile(job.source, job.error);
      // A source that cannot be read ends the job here, with the error already in place.
      if (!job.error.empty()) return;
      if (hash == job.previous->hash) {
        job.hash = hash;
        job.copySize = job.previous->size;
        job.reused = true;
        progress.bytesDone += job.plainSize;
        // A copy written under a strict umask by an earlier publish would answer 403.
        if (!dryRun && (st.permissionBits & kSiteFileMode) != kSiteFileMode) {
          platform::os::SetPermissionBits(copy, st.permissionBits | kSiteFileMode);
        }
        return;
      }
      // Compress will read the source a second time; this digest is kept to tell whether it
      // changed in between.
      firstHash = hash;
    }
  }
  if (dryRun) {
    job.hash = HashFile(job.source, job.error);
    progress.bytesDone += job.plainSize;
    return;
  }
  job.temp = TempNameFor(site / platform::FileSystemPath(job.copyRel), index);
  Compress(job, progress);
  // Without a first digest there is nothing to compare, and the digest made while compressing
  // stands alone.
  if (job.error.empty() && firstHash && *firstHash != job.hash) {
    job.error = Printable(platform::Utf8Path(job.source)) + " changed while it was being published";
  }
}

}  // namespace

// Units are steps of 1000, not 1024: 2,345,000 gives "2.3 MB". Gigabytes get a second decimal.
std::string DecimalBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000000) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000000000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

namespace {

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled)
      : enabled_(enabled), tty_(platform::os::StandardErrorIsTerminal()) {}

  // A terminal line is rewritten in place and can change often; redirected output gains a line
  // each time, so it is written a tenth as often.
  std::chrono::milliseconds Interval() const {
    return tty_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(2000);
  }

  void Show(const Progress& p, bool last) {
    if (!enabled_) return;
    const std::string line = "publish: " + std::to_string(p.filesDone.load()) + "/" +
                             std::to_string(p.filesTotal) + " files, " +
                             DecimalBytes(p.bytesDone.load()) + " of " + DecimalBytes(p.bytesTotal);
    if (tty_) {
      // "\r" returns to the start of the line and "\x1b[K" erases what a longer earlier text left
      // there. The line break comes only with the last call, so later output starts on a fresh
      // line.
      std::fprintf(stderr, "\r%s\x1b[K%s", line.c_str(), last ? "\n" : "");
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }

 private:
  bool enabled_;
  bool tty_;
};

}  // namespace

// Returns once all workers have ended. Errors are not thrown: the caller must look at each job's
// `error`, and after a failure some jobs may never have been started and carry neither error nor
// results.
void RunJobs(std::vector<Job>& jobs, const fs::path& site, unsigned threads, bool showProgress,
             bool dryRun) {
  Progress progress;
  progress.filesTotal = jobs.size();
  for (const Job& job : jobs) progress.bytesTotal += job.plainSize;

  // Largest first, so that one big file does not finish alone at the end.
  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indexes are sorted instead of the jobs, so the caller's order stays as it was; files of equal
  // size keep their relative order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return jobs[a].plainSize > jobs[b].plainSize; });

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable changed;
  // The loop counts to its own bound: `running` drops as soon as a fast worker ends, and a
  // loop bounded by it started too few workers, so that `running` never reached 0.
  const size_t workerCount = std::max<size_t>(1, std::min<size_t>(threads, jobs.size()));
  // Set before any thread starts, since a worker may finish at once. 8 threads and 3 jobs make 3
  // workers; with no jobs a single worker finds nothing and ends.
  size_t running = workerCount;
  std::vector<std::thread> workers;
  for (size_t t = 0; t < workerCount; ++t) {
    workers.emplace_back([&] {
      // `next++` gives each index to exactly one worker. `failed` is looked at only between jobs,
      // so those already under way run to their end.
      for (size_t k; !failed && (k = next++) < order.size();) {
        const size_t index = order[k];
        RunJob(jobs[index], site, index, progress, dryRun);
        if (!jobs[index].error.empty()) failed = true;
        ++progress.filesDone;
      }
      // Lowering the count under the mutex keeps the last notification from slipping in between
      // the waiter's test and its sleep.
      std::lock_guard lock(mutex);
      --running;
      changed.notify_all();
    });
  }
  ProgressLine line(showProgress);
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      // False means the interval passed with workers still running, which is the moment to refresh
      // the line.
      if (!changed.wait_for(lock, line.Interval(), [&] { return running == 0; })) {
        line.Show(progress, false);
      }
    }
  }
  // The workers use this function's locals by reference, so they must have ended before it
  // returns, even though `running` is already 0.
  for (std::thread& w : workers) w.join();
  line.Show(progress, true);
}

}  // namespace publisher
