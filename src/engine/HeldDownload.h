// The compressed bytes of a large file received so far, kept across runs so that an update that
// broke off continues where it stopped. Each held copy lies in the held folder beside a small
// record of what it is (the entry's path, listed digest and size, the bytes held, and the ETag and
// Last-Modified of the reply it came from). At the next run the same entry, listed with the same
// digest and size, is fed the held bytes through a fresh entry writer (decoded and digested again,
// so nothing unverified takes a game file's place) and the rest is asked for with a range; a reply
// of the whole copy starts it from zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/File.h"

namespace engine {

// The folder, in the game folder, of the held copies. Unlike the parts folder it is not emptied
// at a run's start.
constexpr const char* kHeldFolder = ".dusk-held";
// The most held data kept in all; when more arrives the oldest copies go first, and a copy larger
// than this is not held at all. Twice the largest copy published so far (2 GB).
constexpr uint64_t kMaxHeldBytes = 4ull << 30;
// The record of a copy being held is brought up to date after this many more bytes (and when its
// transfer ends): a run killed in between loses nothing, since the held file's own length counts.
constexpr uint64_t kHeldRecordEveryBytes = 8 << 20;

std::string HeldFolder(const std::string& gameFolder);
// Removes every held copy: once every listed file is current, none will be continued.
void RemoveHeld(const std::string& gameFolder);

// What a reply's header says, as far as holding its body goes.
struct HeldReply {
  long status = 0;
  int64_t rangeStart = -1;  // of a Content-Range, -1 when none
  std::string etag, lastModified;
};

// Reads one header line of a reply into `reply`; a status line starts a new reply (a redirect's
// or an interim one came before).
void ReadHeldReplyHeader(std::string_view line, HeldReply& reply);

class HeldDownload {
 public:
  HeldDownload() = default;
  ~HeldDownload() { Close(); }
  HeldDownload(const HeldDownload&) = delete;
  HeldDownload& operator=(const HeldDownload&) = delete;

  // Takes up what is held of `entry` beneath `gameFolder`, keeping at most `limit` bytes in all
  // from now on. Held bytes of another digest or size, or without a readable record, are removed.
  // Returns the bytes held.
  uint64_t Take(const std::string& gameFolder, const File& entry, uint64_t limit);
  uint64_t Bytes() const { return held_; }
  // Whether what arrives is being held, with room beneath the limit for `more` bytes: all of
  // them will be kept unless a write fails.
  bool Keeps(uint64_t more) const { return fd_ >= 0 && held_ + more <= limit_; }
  // The held copy's validator for If-Range: its ETag, else its Last-Modified; empty when none.
  std::string Validator() const;
  // Opens the held bytes for reading; -1 when they cannot be read.
  int OpenHeld() const;

  // The reply continues the held bytes (206 from where they end): what arrives is appended.
  bool Continue(const HeldReply& reply);
  // The reply is the whole copy: what was held goes, what arrives is held from its first byte.
  bool StartOver(const HeldReply& reply);
  // Appends a piece of the body; a piece that cannot be kept ends the holding (the held copy is
  // removed), never the transfer.
  void Append(const char* data, size_t n);
  // The transfer has ended: the record says what is held.
  void Close();
  // The entry is done with (fetched, or its held bytes were of no use): removes them.
  void Drop();

 private:
  struct Record {
    std::string path, digest, etag, lastModified;
    int64_t size = 0;
    uint64_t held = 0;
  };
  std::string DataPath() const { return folder_ + '/' + key_ + ".bz2"; }
  std::string RecordPath() const { return folder_ + '/' + key_ + ".record"; }
  bool WriteRecord();
  // Removes the oldest other held copies until `needed` more bytes fit beneath the limit.
  void MakeRoom(uint64_t needed);
  bool OpenForAppending(bool fromZero);

  std::string folder_, key_;
  Record record_;
  uint64_t held_ = 0, recorded_ = 0, limit_ = 0;
  int fd_ = -1;
  // Other held copies (data and record paths, size), the oldest first.
  struct Other {
    std::string data, record;
    uint64_t bytes;
  };
  std::vector<Other> others_;
  uint64_t others_bytes_ = 0;
};

}  // namespace engine
