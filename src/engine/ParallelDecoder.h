// Decoding a batch reply on every core.
//
// Every entry's compressed size is listed, so a reply can be cut into entries without decoding
// it. Each entry is decoded, digested and written to a file of its own in the download folder by
// one of a pool of workers while the next bytes arrive; the update thread then completes the
// entries strictly in list order (the file takes its place, the digest is compared, the next
// entry's file is created, the status names it), so files and messages come out as the
// sequential decoder gives them.
//
// An entry is taken as decoded only when its stream ends exactly where its listed size does.
// Anything else (a stream shorter or longer than listed, data that is not bzip2, a file that
// cannot be written) hands the reply, from that entry's first byte on and in the pieces it came
// in, back to the sequential decoder, which then gives exactly the files and messages it always
// would. The reply's bytes are kept until their entries are complete, so that this stays possible.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/File.h"
#include "engine/ReplyDecoder.h"

namespace engine {

struct FetchContext;

// How far the replies in flight may run ahead, in all, of the first entry each has not yet
// completed before the transfers wait for the decoders: each of `n` replies in flight may run
// ahead by its share. Together with one entry per reply (at most SingleFileLimit) this bounds the
// memory.
constexpr uint64_t kDecodeLookaheadBytes = 32ull << 20;

class ParallelDecoder final : public ReplyDecoder {
 public:
  // True when the next request's reply can be cut into the run's remaining entries.
  static bool Usable(const FetchContext& run);

  // `lookahead`: how far this reply may run ahead of its first entry not yet complete.
  ParallelDecoder(FetchContext& run, int workers, uint64_t lookahead = kDecodeLookaheadBytes);
  ~ParallelDecoder() override;
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;

  size_t OnPiece(char* data, size_t n) override;
  bool Finish() override;

 private:
  struct Piece {
    std::vector<char> bytes;
    uint64_t offset;          // of its first byte in the reply
    uint64_t receivedBefore;  // the run's Received before it
  };
  struct Job;

  void Cut(const Piece& piece);
  void StartJob(size_t index, uint64_t start);
  void Work();
  void Decode(Job& job);
  // Completes, in order, the entries whose workers are done; false once the sequential decoder
  // has taken over.
  bool CompleteReady(bool wait);
  bool Commit(Job& job);
  void Fallback(uint64_t from);
  void StopWorkers();
  void ReleasePieces(uint64_t before);
  uint64_t FilePosition() const;

  FetchContext& run_;
  const uint64_t lookahead_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  std::deque<std::unique_ptr<Job>> jobs_;  // entries not yet complete, in list order
  std::deque<Job*> queue_;                 // jobs waiting for a worker
  std::vector<std::thread> workers_;
  bool stopping_ = false;

  uint64_t reply_bytes_ = 0;  // received so far
  size_t entry_ = 0;          // entry the next byte belongs to
  uint64_t entry_filled_ = 0;
  bool overrun_ = false;  // bytes arrived after the last entry
  uint64_t overrun_at_ = 0;
  bool sequential_ = false;  // the sequential decoder has taken over
  bool aborted_ = false;     // ... and aborted the transfer
};

}  // namespace engine
