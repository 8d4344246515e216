// The one way a fetched entry's bytes reach its file. An entry writer owns, for one entry, the part
// file it is written to (PartFile), the bzip2 decoder of its compressed stream, the MD5 digest of
// what that stream decodes to and the bound on how much compressed data the stream may take; at
// the stream's end the part takes the target's place when the digest matches the list, and is
// removed when it does not, leaving the old file byte for byte.
//
// Every decoder writes through one: the sequential decoder holds the run's, the batch decoder gives
// each entry's worker one of its own, the block decoder feeds one with the bytes its workers
// decoded. A writer that finished elsewhere is handed to the run whole (moved), never taken apart.
//
// A resumed large file opens a fresh writer and feeds it, through Decode, the compressed bytes an
// earlier run held (HeldDownload) before the rest of the stream arrives. A patch rebuilds its
// file straight into the part, mapped (OpenMapped), and digests what it wrote (DigestMapped).
//
// Where the list gives an entry's plain size, no writer writes more: the step that would is
// refused whole (TooLong) and the entry fails like a digest mismatch.
#pragma once

#include <bzlib.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/File.h"
#include "engine/PartFile.h"

namespace engine {

// Compressed bytes a stream may take beyond its entry's listed size before the transfer is
// stopped: a reply that keeps sending data must not fill the disk.
constexpr uint64_t kStreamOverrunMargin = 1 << 20;
// The bound for an entry whose size is not listed (a self entry may omit it): far above any
// launcher's copy, still far below a disk's worth.
constexpr uint64_t kUnlistedStreamCap = 1ull << 30;

// The bound on the compressed bytes `entry`'s stream may take.
uint64_t StreamBound(const File& entry);
// No bound on the bytes a stream decodes to beyond the compressed one.
constexpr uint64_t kNoPlainBound = UINT64_MAX;
// The bound on the bytes `entry`'s stream may decode to: its plain size when the list gives it.
uint64_t PlainBound(const File& entry);

class EntryWriter {
 public:
  // What one step of decoding did.
  enum class Step {
    Decoded,      // took input; the stream goes on
    StreamEnded,  // the stream ended; the input after its end is left
    Overrun,      // the stream took more than its bound
    WriteFailed,  // the part could not be written (errno set)
    DataError,    // the input is not (or no longer) a bzip2 stream; see DecodeResult()
    TooLong,      // the stream decodes to more than its plain bound; the excess was not written
  };

  EntryWriter() = default;
  ~EntryWriter();
  EntryWriter(EntryWriter&& other) noexcept;
  EntryWriter& operator=(EntryWriter&& other) noexcept;
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Creates the part `partPath` for an entry whose stream may take `bound` compressed bytes and
  // decode to `plainBound`, and starts its decoder and digest. False with errno set when the part
  // cannot be made.
  bool Open(const std::string& partPath, uint64_t bound, uint64_t plainBound = kNoPlainBound);
  // Creates the part `partPath` for bytes decoded elsewhere, given to Write; no decoder.
  bool OpenDecoded(const std::string& partPath, uint64_t plainBound = kNoPlainBound);
  // Creates the part `partPath` `size` bytes long (above 0) and maps it for writing, for a decoder
  // that writes there itself; no decoder. nullptr with errno set.
  char* OpenMapped(const std::string& partPath, uint64_t size);
  // The mapped part holds its output up to `end`: digests what it had not yet.
  void DigestMapped(uint64_t end);
  // Ends the mapping and cuts the part to what was digested; false with errno set.
  bool EndMapped();
  bool IsOpen() const { return part_.IsOpen(); }

  // One decoding step of the compressed input at `next` (`avail` bytes): decodes what fits in the
  // writer's buffer and writes it; `next` and `avail` then tell what is left.
  Step Decode(const char*& next, size_t& avail);
  // Starts the stream again with a fresh decoder, keeping the part as written so far. False when
  // the decoder cannot be started.
  bool RestartStream();
  // Appends bytes decoded elsewhere, digesting them; `written` receives how many went out. False
  // when the write fails.
  bool Write(const char* bytes, size_t n, size_t* written = nullptr);
  // Counts `n` compressed bytes taken by a decoder outside (as Write's source).
  void CountInput(uint64_t n) { input_ += n; }

  // The libbz2 result of the last decoding step.
  int DecodeResult() const { return decode_result_; }
  // Of the last step that failed to write: the bytes it gave, and how many of them went out.
  size_t LastProduced() const { return last_produced_; }
  size_t LastWritten() const { return last_written_; }
  // Compressed bytes the stream has taken.
  uint64_t StreamInput() const { return input_; }
  // A write was refused for passing the plain bound.
  bool Exceeded() const { return exceeded_; }
  // True while the stream has taken no input.
  bool AtStreamStart() const { return decoder_open_ && input_ == 0; }

  // The stream has ended: the digest of everything written; the decoder is ended.
  void Finish(Digest& digest);
  // Closes the part early (a worker learns of a failed close before the entry's turn comes);
  // false when closing failed.
  bool Close() { return part_.Close(); }
  // The finished part takes the place of `target` (list form) beneath `gameFolder`. False with
  // errno set; the part is then removed.
  bool Commit(const std::string& gameFolder, const String& target);
  // Removes the part and ends the decoder; the target stays as it was.
  void Discard();

 private:
  bool StartDecoder();
  void EndDecoder();
  bool StartDigest();

  PartFile part_;
  // On the heap: the decoder's state points back at it, so it must not move with the writer.
  std::unique_ptr<bz_stream> stream_ = std::make_unique<bz_stream>();
  bool decoder_open_ = false;
  EVP_MD_CTX* digest_ = nullptr;
  uint64_t bound_ = 0;
  uint64_t input_ = 0;
  int decode_result_ = BZ_OK;
  size_t last_produced_ = 0, last_written_ = 0;
  uint64_t plain_bound_ = kNoPlainBound;
  uint64_t output_ = 0;  // bytes written (or, mapped, digested)
  bool exceeded_ = false;
  const char* mapped_ = nullptr;
};

}  // namespace engine
