// Decoding one large entry's stream on every core.
//
// A large entry arrives in a reply of its own as one bzip2 stream of many blocks. The reply is cut
// into blocks as it arrives, without decoding it; a pool of workers decodes the blocks, and they
// are written in order, and digested, to a file of the entry's own in the download folder. When
// the stream ends exactly where the entry's listed size does and every block checked out, that
// file takes the entry's place and the entry is completed as the sequential decoder completes it;
// whatever follows in the reply goes to the sequential decoder.
//
// The reply is kept, in the pieces it came in: in the entry's held copy when the whole reply is
// being held (HeldDownload), so that the disk holds one compressed copy, else in a spool file in
// the parts folder. Anything but a well-formed stream of the listed size (a reply that is not
// bzip2, a damaged block, a stream shorter or longer than listed, a reply that ends early, a file
// that cannot be written) hands the kept pieces back to the sequential decoder from the entry's
// first byte on, which then gives the files and messages it always would. The spool is freed as
// it is read back, so handing over takes no more disk space than the sequential decoder needs
// anyway. A held copy lost on the way (a write failed) leaves nothing to hand back: the entry is
// then fetched again from its first byte, as when held bytes do not lead to the listed file.
#pragma once

#include <bzlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Bzip2Blocks.h"
#include "engine/EntryWriter.h"
#include "engine/ReplyDecoder.h"

namespace engine {

struct FetchContext;

// Output of a block held in memory before its worker waits for its turn to write. A block of
// the largest size decodes to 900,000 bytes unless its data repeats, when it may give far more.
constexpr size_t kBlockOutputCap = 1 << 20;
// Blocks split ahead of the workers, so that none waits for the next block while the reply
// arrives; with one block per worker this bounds the blocks held in memory.
constexpr size_t kSpareBlocks = 2;

class BlockDecoder final : public ReplyDecoder {
 public:
  // True when the next request's reply begins with the run's current entry and the disk has room
  // for the entry's spool beside its decoded part.
  static bool Usable(const FetchContext& run);

  BlockDecoder(FetchContext& run, int workers);
  ~BlockDecoder() override;
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  size_t OnPiece(char* data, size_t n) override;
  bool Finish() override;

  // The entry's bytes went back to the sequential decoder.
  bool HandedBack() const { return handed_back_; }
  // The reply was kept in a spool of the decoder's own, not in the held copy.
  bool Spooled() const { return !from_held_; }

 private:
  struct Job {
    std::vector<char> stream;  // the block as a stream of its own
    std::vector<char> out;     // its output, until written
    bool done = false;
    bool ok = false;
  };

  size_t TakePiece(char* data, size_t n);
  size_t Complete(char* data, size_t n, size_t offset);
  // Gives the entry to the sequential decoder: the kept pieces, then `data` when there is one.
  size_t HandBack(char* data, size_t n);
  // The file that keeps the pieces taken so far, open for reading: the spool, or the held copy
  // (to be closed); -1 when the held copy lost some of them.
  int KeptPieces() const;
  bool ReplayFrom(int fd);
  // Keeps a piece for handing back: false when it cannot be.
  bool Keep(const char* data, size_t n);
  bool Spool(const char* data, size_t n);
  void NotePiece(size_t n);
  // Queues the blocks for the workers, each once there is room for it; false when a block failed.
  bool Enqueue(std::vector<Bzip2BlockSplitter::Block>& blocks);
  bool WaitForAllWritten();

  void Work();
  bool Decode(Job& job, bool& in_turn);
  // One call of the bzip2 decoder, in one of the run's decoding slots.
  int DecodeStep(bz_stream& stream);
  bool TakeTurn(Job& job);
  void WriteReady(std::unique_lock<std::mutex>& lock);
  bool WriteOutput(const char* bytes, size_t n);

  void StopWorkers();
  void RemoveFiles();

  FetchContext& run_;
  const uint64_t size_;     // the entry's listed size
  const size_t in_flight_;  // blocks split but not yet written, at most
  EntryWriter writer_;      // the entry's decoded bytes, written in order
  std::string spool_path_;
  int spool_fd_ = -1;
  bool from_held_ = false;  // the pieces are kept in the held copy
  bool held_lost_ = false;  // ... which lost some of them
  uint64_t kept_bytes_ = 0;
  Bzip2BlockSplitter splitter_;

  bool started_ = false;
  uint64_t received_before_ = 0;  // the run's Received before the entry's first piece
  uint64_t entry_bytes_ = 0;      // of the entry received so far
  std::vector<std::pair<size_t, size_t>> spooled_pieces_;  // (size, count) runs, in order

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> jobs_;  // split, not yet written, in order
  std::deque<Job*> queue_;                 // waiting for a worker
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_ = false;
  bool failed_ = false;   // a block did not decode, or its output could not be written
  bool writing_ = false;  // a thread is writing output in turn

  bool sequential_ = false;  // the sequential decoder has the rest of the reply
  bool aborted_ = false;     // ... and aborted the transfer
  bool handed_back_ = false;
  size_t peak_in_flight_ = 0;

 public:
  // The most blocks that were split and not yet written at one time.
  size_t PeakBlocksInFlight() const { return peak_in_flight_; }
};

}  // namespace engine
