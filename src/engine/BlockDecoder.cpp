#include "engine/BlockDecoder.h"

#include <bzlib.h>

#include <algorithm>
#include <filesystem>

#include "engine/DecodeSlots.h"
#include "engine/Decoder.h"
#include "engine/RunState.h"
#include "engine/Transfer.h"
#include "platform/Exception.h"
#include "platform/Files.h"

namespace engine {

namespace {

constexpr size_t kBufferSize = 65536;
// Spool bytes read back between two releases of their disk space.
constexpr uint64_t kReleaseStep = 8 << 20;
}  // namespace

bool BlockDecoder::Usable(const FetchContext& run) {
  const FileList& list = *run.Fetch.DownloadList;
  if (run.Fetch.Current >= list.size() || list[run.Fetch.Current].Size <= 0) return false;
  // Room for the spool (a copy's worth) beside the decoded part; where the disk has less, the
  // sequential decoder, which needs room for the part only, takes the entry.
  const File& entry = list[run.Fetch.Current];
  if (!RoomBesidePart(run.GameFolder(), entry, static_cast<uint64_t>(entry.Size))) return false;
  return run.Fetch.Received == 0 || (run.Fetch.Writer.IsOpen() && run.Fetch.Writer.AtStreamStart());
}

BlockDecoder::BlockDecoder(FetchContext& run, int workers)
    : run_(run),
      size_(static_cast<uint64_t>(run.Fetch.CurrentEntry().Size)),
      in_flight_(static_cast<size_t>(workers) + kSpareBlocks) {
  spool_path_ = PartPath(run.GameFolder(), run.Fetch.PartIndex(), ".spool");
  writer_.OpenDecoded(PartPath(run.GameFolder(), run.Fetch.PartIndex(), ".blocks"),
                      PlainBound(run.Fetch.CurrentEntry()));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

BlockDecoder::~BlockDecoder() {
  StopWorkers();
  RemoveFiles();
}

size_t BlockDecoder::OnPiece(char* data, size_t n) {
  if (aborted_) return 0;
  if (sequential_) return DecodePieceFrom(run_, data, n, 0);
  if (run_.Fetch.Received == 0 && !OpenFirstTarget(run_)) return 0;
  if (!started_) {
    started_ = true;
    received_before_ = run_.Fetch.Received;
    // Held from its first byte, all of it: the held copy is the one to hand back from.
    const HeldDownload& held = run_.Fetch.Held;
    from_held_ = run_.Fetch.Holding && held.Bytes() == 0 && held.Keeps(size_);
    if (!from_held_) spool_fd_ = platform::OpenFileForWriting(spool_path_, true);
    if (!writer_.IsOpen() || (!from_held_ && spool_fd_ < 0)) return HandBack(data, n);
  }
  return TakePiece(data, n);
}

size_t BlockDecoder::TakePiece(char* data, size_t n) {
  const size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - entry_bytes_));
  std::vector<Bzip2BlockSplitter::Block> blocks;
  splitter_.Feed(data, take, blocks);
  entry_bytes_ += take;
  // A block that failed, or a piece that cannot be kept, hands the entry back from here.
  if (!Enqueue(blocks) || splitter_.Broken()) return HandBack(data, n);
  if (splitter_.Ended()) {
    return splitter_.EndOffset() == size_ ? Complete(data, n, take) : HandBack(data, n);
  }
  if (entry_bytes_ == size_) return HandBack(data, n);  // longer than listed

  DownloadProgressStep(run_, n, entry_bytes_);
  if (!Keep(data, n)) return HandBack(data, n);
  return n;
}

size_t BlockDecoder::Complete(char* data, size_t n, size_t offset) {
  if (!WaitForAllWritten()) return HandBack(data, n);
  StopWorkers();
  if (!writer_.Close()) return HandBack(data, n);
  Digest digest{};
  writer_.Finish(digest);
  // As the sequential decoder leaves it: its stream has taken the entry's bytes.
  writer_.CountInput(size_);
  // Completed in place of the sequential decoder's empty writer.
  run_.Fetch.Writer = std::move(writer_);
  RemoveFiles();
  sequential_ = true;
  run_.Fetch.LastDecodeResult = BZ_STREAM_END;
  if (!CompleteEntry(run_, digest)) {
    aborted_ = true;
    return 0;
  }
  // Whatever follows the stream belongs to the entries after it.
  const size_t taken = DecodePieceFrom(run_, data, n, offset);
  if (taken == 0) aborted_ = true;
  return taken;
}

bool BlockDecoder::Finish() {
  // A reply that ended before the entry's stream did: the sequential decoder says what it says.
  if (started_ && !sequential_ && !aborted_) HandBack(nullptr, 0);
  StopWorkers();
  RemoveFiles();
  return !aborted_;
}

size_t BlockDecoder::HandBack(char* data, size_t n) {
  StopWorkers();
  // Its room goes to the sequential decoder's part before the spool is read back.
  writer_.Discard();
  handed_back_ = sequential_ = true;
  const int fd = KeptPieces();
  if (fd < 0) {
    // Nothing to hand back: the entry comes again from its first byte.
    run_.Fetch.ResumeFailed = true;
    RemoveFiles();
    aborted_ = true;
    return 0;
  }
  RewindReceived(run_, received_before_);
  const bool replayed = ReplayFrom(fd);
  if (from_held_) platform::os::CloseFile(fd);
  RemoveFiles();
  if (!replayed) {
    aborted_ = true;
    return 0;
  }
  if (data == nullptr) return 0;
  const size_t taken = DecodePieceFrom(run_, data, n, 0);
  if (taken == 0) aborted_ = true;
  return taken;
}

int BlockDecoder::KeptPieces() const {
  if (!from_held_) return spool_fd_;
  // A write of the held copy that failed, or a copy removed to make room, lost pieces.
  if (held_lost_ || run_.Fetch.Held.Bytes() != kept_bytes_) return -1;
  return run_.Fetch.Held.OpenHeld();
}

bool BlockDecoder::ReplayFrom(int fd) {
  std::vector<char> piece;
  uint64_t offset = 0, released = 0;
  for (const auto& [size, count] : spooled_pieces_) {
    piece.resize(size);
    for (size_t i = 0; i < count; ++i) {
      if (!platform::os::ReadAt(fd, piece.data(), size, offset)) {
        throw platform::Exception(std::string("Cannot read back what arrived of ") +
                                  run_.Fetch.CurrentEntry().Path + std::string(": ") +
                                  platform::LastErrorText());
      }
      offset += size;
      if (DecodePieceFrom(run_, piece.data(), size, 0) == 0) return false;
      // The held copy stays for the next run; the spool is freed as it is read.
      if (!from_held_ && offset - released >= kReleaseStep) {
        // Not every file system can free part of a file; the spool then goes at the end.
        platform::os::ReleaseLeadingSpace(spool_fd_, offset);
        released = offset;
      }
    }
  }
  return true;
}

bool BlockDecoder::Keep(const char* data, size_t n) {
  if (!from_held_) return Spool(data, n);
  // The transfer appends each piece to the held copy once it is taken: all before this one are
  // there unless a write of the held copy failed.
  if (run_.Fetch.Held.Bytes() != kept_bytes_ || !run_.Fetch.Holding) held_lost_ = true;
  NotePiece(n);
  return true;
}

bool BlockDecoder::Spool(const char* data, size_t n) {
  if (!platform::WriteAll(spool_fd_, data, n)) return false;
  NotePiece(n);
  return true;
}

void BlockDecoder::NotePiece(size_t n) {
  kept_bytes_ += n;
  if (!spooled_pieces_.empty() && spooled_pieces_.back().first == n) {
    ++spooled_pieces_.back().second;
  } else {
    spooled_pieces_.emplace_back(n, 1);
  }
}

bool BlockDecoder::Enqueue(std::vector<Bzip2BlockSplitter::Block>& blocks) {
  // One piece may hold thousands of tiny blocks; each waits for room before it is queued.
  for (auto& block : blocks) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return failed_ || jobs_.size() < in_flight_; });
      if (failed_) return false;
      auto job = std::make_unique<Job>();
      job->stream = std::move(block.stream);
      queue_.push_back(job.get());
      jobs_.push_back(std::move(job));
      peak_in_flight_ = std::max(peak_in_flight_, jobs_.size());
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  return !failed_;
}

bool BlockDecoder::WaitForAllWritten() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || (jobs_.empty() && !writing_); });
  return !failed_;
}

void BlockDecoder::Work() {
  for (;;) {
    Job* job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    bool in_turn = false;
    const bool ok = Decode(*job, in_turn);
    std::unique_lock lock(mutex_);
    job->ok = ok;
    job->done = true;
    if (!ok) failed_ = true;
    if (in_turn) {
      // It wrote its own output and still holds the turn.
      if (job->ok) jobs_.pop_front();
      writing_ = false;
    }
    WriteReady(lock);
  }
}

// Decodes the job's block into its output buffer, or, once that is full, straight to the file in
// its turn (`in_turn` then tells that it holds the turn). True when the block decoded.
bool BlockDecoder::Decode(Job& job, bool& in_turn) {
  bz_stream stream{};
  bool ok = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK;
  stream.next_in = job.stream.data();
  stream.avail_in = static_cast<unsigned>(job.stream.size());
  std::vector<char> buffer;
  bool ended = false;
  job.out.reserve(kBlockOutputCap + kBufferSize);
  while (ok && !ended && !stopping_) {
    if (!in_turn && job.out.size() >= kBlockOutputCap) {
      in_turn = TakeTurn(job);
      ok = in_turn && WriteOutput(job.out.data(), job.out.size());
      std::vector<char>().swap(job.out);
      buffer.resize(kBufferSize);
      continue;
    }
    const size_t before = job.out.size();
    if (!in_turn) job.out.resize(before + kBufferSize);
    stream.next_out = in_turn ? buffer.data() : job.out.data() + before;
    stream.avail_out = kBufferSize;
    const int result = DecodeStep(stream);
    const size_t produced = kBufferSize - stream.avail_out;
    if (in_turn) {
      ok = WriteOutput(buffer.data(), produced);
    } else {
      job.out.resize(before + produced);
    }
    ended = result == BZ_STREAM_END;
    // BZ_OK with nothing left to take and nothing given means the block was cut short.
    if (result != BZ_OK && !ended) ok = false;
    if (result == BZ_OK && stream.avail_in == 0 && produced == 0) ok = false;
  }
  if (ok && (!ended || stream.avail_in != 0)) ok = false;
  BZ2_bzDecompressEnd(&stream);
  std::vector<char>().swap(job.stream);
  return ok;
}

int BlockDecoder::DecodeStep(bz_stream& stream) {
  const DecodeSlot slot(run_.Transfer.Decoding);
  return BZ2_bzDecompress(&stream);
}

bool BlockDecoder::TakeTurn(Job& job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [&] { return stopping_ || failed_ || (jobs_.front().get() == &job && !writing_); });
  if (stopping_ || failed_) return false;
  writing_ = true;
  return true;
}

// Caller holds the lock: writes, in order, the outputs of the blocks that are done.
void BlockDecoder::WriteReady(std::unique_lock<std::mutex>& lock) {
  if (!writing_) {
    writing_ = true;
    while (!failed_ && !stopping_ && !jobs_.empty() && jobs_.front()->done) {
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      const bool ok = WriteOutput(job->out.data(), job->out.size());
      job.reset();
      lock.lock();
      if (!ok) failed_ = true;
    }
    writing_ = false;
  }
  changed_.notify_all();
}

bool BlockDecoder::WriteOutput(const char* bytes, size_t n) {
  return writer_.Write(bytes, n);
}

void BlockDecoder::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  jobs_.clear();
  queue_.clear();
}

void BlockDecoder::RemoveFiles() {
  writer_.Discard();
  if (spool_fd_ >= 0) platform::os::CloseFile(spool_fd_);
  spool_fd_ = -1;
  platform::os::RemoveFile(spool_path_);
}

}  // namespace engine
