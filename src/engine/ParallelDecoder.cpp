/*
 * Cuts a reply into entries by their listed sizes and decodes them on worker threads, while the
 * thread that delivers the pieces completes them in list order. Each piece is copied, cut into
 * chunks for jobs and queued; a worker takes a job, decodes its chunks as they come and marks it
 * done. The delivering thread then commits finished jobs from the front and frees the pieces they
 * used. A job that does not fit its listed size, or bytes after the last entry, stop the workers
 * and replay the kept pieces sequentially. One mutex and one condition variable serve both sides.
 */
#include "engine/ParallelDecoder.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdio>

#include "engine/DecodeSlots.h"
#include "engine/Decoder.h"
#include "engine/RunState.h"
#include "engine/Transfer.h"

namespace engine {

// The chunks point into the bytes of `pieces_`, so a piece must outlive the jobs cut from it. The
// chunk list and the flags are shared under the mutex; the writer and the digest belong to the
// worker until `done` is set.
struct ParallelDecoder::Job {
  size_t index = 0;
  uint64_t start = 0;  // offset of its first byte in the reply
  uint64_t size = 0;   // its listed size
  EntryWriter writer;  // writes the entry into a part of its own
  std::vector<std::pair<const char*, size_t>> chunks;
  size_t next_chunk = 0;
  bool input_done = false;
  bool done = false;
  bool consistent = false;
  Digest digest{};
};

// The loop leaves out the list's last element, which Cut does not treat as an entry either. A size
// of zero or less gives no place to cut. If something was already received, the open writer must
// stand at the start of a stream, since a worker can only decode an entry from its first byte.
bool ParallelDecoder::Usable(const FetchContext& run) {
  const FileList& list = *run.Fetch.DownloadList;
  if (run.Fetch.Current + 1 >= list.size()) return false;
  for (size_t i = run.Fetch.Current; i + 1 < list.size(); ++i) {
    if (list[i].Size <= 0) return false;
  }
  return run.Fetch.Received == 0 || (run.Fetch.Writer.IsOpen() && run.Fetch.Writer.AtStreamStart());
}

ParallelDecoder::ParallelDecoder(FetchContext& run, int workers, uint64_t lookahead)
    : run_(run), lookahead_(lookahead) {
  entry_ = run.Fetch.Current;
  // Started in the body, when all members are initialised, because a worker uses the mutex and the
  // queue at once.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

ParallelDecoder::~ParallelDecoder() {
  StopWorkers();
}

size_t ParallelDecoder::OnPiece(char* data, size_t n) {
  if (aborted_) return 0;
  if (sequential_) return DecodePieceFrom(run_, data, n, 0);
  if (run_.Fetch.Received == 0 && !OpenFirstTarget(run_)) return 0;

  {
    std::lock_guard lock(mutex_);
    // A copy, since workers read the bytes after this call has returned. The run's Received is
    // kept with it so that a later replay can go back to this point.
    pieces_.push_back({std::vector<char>(data, data + n), reply_bytes_, run_.Fetch.Received});
    reply_bytes_ += n;
    Cut(pieces_.back());
  }
  DownloadProgressStep(run_, n, FilePosition());
  if (!CompleteReady(false)) return aborted_ ? 0 : n;
  // Let the decoders catch up when the reply runs too far ahead of the first open entry.
  for (;;) {
    uint64_t open_end;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) break;
      open_end = jobs_.front()->start + jobs_.front()->size;
    }
    // With the first open entry at 0 to 10 MiB and a lookahead of 32 MiB, waiting starts once more
    // than 42 MiB have arrived. By then all bytes of that entry are here, so its worker can finish
    // and the wait ends.
    if (reply_bytes_ <= open_end + lookahead_) break;
    if (!CompleteReady(true)) break;
  }
  return aborted_ ? 0 : n;
}

bool ParallelDecoder::Finish() {
  if (!sequential_) {
    {
      std::lock_guard lock(mutex_);
      // Releases a worker that waits for bytes that will not come; its entry then counts as
      // inconsistent and goes to the sequential decoder.
      for (auto& job : jobs_) job->input_done = true;  // the reply has ended
    }
    changed_.notify_all();
    // Each waiting call completes one entry. After an overrun one more call is needed once the
    // jobs are gone, as that call starts the fallback.
    while (CompleteReady(true)) {
      std::lock_guard lock(mutex_);
      if (jobs_.empty() && !overrun_) break;
    }
  }
  if (!aborted_) run_.Report.Publish();
  return !aborted_;
}

// Caller holds the mutex.
void ParallelDecoder::Cut(const Piece& piece) {
  const FileList& list = *run_.Fetch.DownloadList;
  size_t pos = 0;
  while (pos < piece.bytes.size() && !overrun_) {
    if (entry_ + 1 >= list.size()) {
      overrun_ = true;  // bytes after the last entry: the sequential decoder reports them
      overrun_at_ = piece.offset + pos;
      break;
    }
    if (entry_filled_ == 0) StartJob(entry_, piece.offset + pos);
    Job& job = *jobs_.back();
    // A piece of 100 bytes with 30 missing from the current entry gives it 30; the other 70 open
    // the next entry on the following turn.
    const uint64_t take = std::min<uint64_t>(piece.bytes.size() - pos, job.size - entry_filled_);
    job.chunks.emplace_back(piece.bytes.data() + pos, static_cast<size_t>(take));
    entry_filled_ += take;
    pos += take;
    if (entry_filled_ == job.size) {
      job.input_done = true;
      ++entry_;
      entry_filled_ = 0;
    }
  }
  changed_.notify_all();
}

// Caller holds the mutex.
void ParallelDecoder::StartJob(size_t index, uint64_t start) {
  auto job = std::make_unique<Job>();
  job->index = index;
  job->start = start;
  job->size = static_cast<uint64_t>((*run_.Fetch.DownloadList)[index].Size);
  // The queue only borrows the job; `jobs_` owns it and keeps it until it is committed or the
  // workers have been joined.
  queue_.push_back(job.get());
  jobs_.push_back(std::move(job));
}

void ParallelDecoder::Work() {
  for (;;) {
    Job* job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Jobs still queued are left undone: when the workers are stopped, their results are no
      // longer wanted.
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    Decode(*job);
  }
}

void ParallelDecoder::Decode(Job& job) {
  const File& entry = (*run_.Fetch.DownloadList)[job.index];
  bool ok =
      job.writer.Open(PartPath(run_.GameFolder(), run_.Fetch.PartBase + job.index, ".decoded"),
                      StreamBound(entry), PlainBound(entry));
  bool ended = false;
  while (ok) {
    std::pair<const char*, size_t> chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(
          lock, [&] { return stopping_ || job.next_chunk < job.chunks.size() || job.input_done; });
      if (stopping_ || job.next_chunk == job.chunks.size()) break;
      // Copied out under the lock, because Cut may append to the list and move its elements while
      // this chunk is being decoded.
      chunk = job.chunks[job.next_chunk++];
    }
    if (ended) {
      ok = false;  // the stream ended before the listed size
      break;
    }
    const char* next = chunk.first;
    size_t avail = chunk.second;
    // Held for one chunk only, so no slot is occupied while the worker waits for more of the
    // reply.
    const DecodeSlot slot(run_.Transfer.Decoding);
    while (ok && avail > 0 && !ended) {
      const EntryWriter::Step step = job.writer.Decode(next, avail);
      ended = step == EntryWriter::Step::StreamEnded;
      if (step != EntryWriter::Step::Decoded && !ended) ok = false;
    }
    if (ended && avail > 0) ok = false;
  }
  {
    std::lock_guard lock(mutex_);
    // With 100 bytes listed, a stream that ends at 90 leaves input over and one that needs 110
    // never ends; both fail.
    ok = ok && ended && job.input_done && job.next_chunk == job.chunks.size() && !stopping_;
  }
  job.writer.Finish(job.digest);
  if (!job.writer.Close()) ok = false;
  if (!ok) job.writer.Discard();
  std::lock_guard lock(mutex_);
  job.consistent = ok;
  // Set last: once the lock is released the job may be committed and destroyed, so the worker must
  // not touch it again.
  job.done = true;
  changed_.notify_all();
}

// Without `wait`, commits finished jobs until it meets an unfinished one; with it, waits for the
// front job, commits that one and returns.
bool ParallelDecoder::CompleteReady(bool wait) {
  for (;;) {
    Job* front = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (jobs_.empty()) {
        if (!overrun_) return true;
        // Fallback joins the workers, which need this mutex to finish, so it must not be held.
        lock.unlock();
        Fallback(overrun_at_);
        return false;
      }
      if (!jobs_.front()->done) {
        if (!wait) return true;
        changed_.wait(lock, [this] { return jobs_.front()->done; });
      }
      // Stays valid without the lock, since only this thread removes jobs.
      front = jobs_.front().get();
    }
    if (!front->consistent) {
      Fallback(front->start);
      return false;
    }
    if (!Commit(*front)) return false;
    if (wait) return true;
  }
}

bool ParallelDecoder::Commit(Job& job) {
  // The entry was opened when the entry before it ended, as the sequential decoder does; the
  // finished writer is completed in place of the sequential decoder's empty one.
  run_.Fetch.Writer = std::move(job.writer);
  // Copied first, because removing the job from the queue destroys it.
  const uint64_t end = job.start + job.size;
  const Digest digest = job.digest;
  {
    std::lock_guard lock(mutex_);
    jobs_.pop_front();  // `job` is gone from here on
  }
  run_.Fetch.LastDecodeResult = BZ_STREAM_END;
  if (!CompleteEntry(run_, digest)) {
    // The sequential decoder stops in the piece where the entry ended, without counting it.
    for (const auto& piece : pieces_) {
      // The first piece that reaches `end` holds the entry's last byte.
      if (piece.offset + piece.bytes.size() >= end) {
        RewindReceived(run_, piece.receivedBefore);
        break;
      }
    }
    // Both flags are needed: later pieces are then refused, and Finish does not wait for jobs that
    // are gone.
    aborted_ = sequential_ = true;
    StopWorkers();
    return false;
  }
  ReleasePieces(end);
  return true;
}

void ParallelDecoder::Fallback(uint64_t from) {
  // Comes first, so that no worker still reads the pieces or writes parts while they are replayed.
  StopWorkers();
  sequential_ = true;
  bool first = true;
  for (auto& piece : pieces_) {
    if (piece.offset + piece.bytes.size() <= from) continue;
    // With pieces at 0 to 100 and 100 to 200 and `from` at 150, the first is skipped and the
    // second is decoded from its byte 50; later pieces are taken whole.
    const size_t offset = first ? static_cast<size_t>(from - piece.offset) : 0;
    if (first) RewindReceived(run_, piece.receivedBefore);
    first = false;
    if (DecodePieceFrom(run_, piece.bytes.data(), piece.bytes.size(), offset) == 0) {
      aborted_ = true;
      break;
    }
  }
  pieces_.clear();
}

void ParallelDecoder::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The jobs may be freed only after the join, as a worker uses its job until it returns. A second
  // call, from the destructor after a fallback, finds nothing left to do.
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  jobs_.clear();  // their parts go with them
  queue_.clear();
}

void ParallelDecoder::ReleasePieces(uint64_t before) {
  std::lock_guard lock(mutex_);
  // A piece that reaches beyond `before` stays, because the next entry's chunks point into it.
  while (!pieces_.empty() && pieces_.front().offset + pieces_.front().bytes.size() <= before) {
    pieces_.pop_front();
  }
}

uint64_t ParallelDecoder::FilePosition() const {
  std::lock_guard lock(mutex_);
  if (jobs_.empty()) return 0;
  const Job& front = *jobs_.front();
  // Bytes past the front entry belong to later ones: with start 100, size 50 and 180 received, the
  // position is 50, not 80.
  return std::min(reply_bytes_ - front.start, front.size);
}

}  // namespace engine
