// The state of an update run, one part per concern, and the views of it that the steps take: a
// step gets the parts it works on and the run's report, never the run itself.
#pragma once

#include <bzlib.h>
#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/DecodeSlots.h"
#include "engine/DownloadSettings.h"
#include "engine/EntryWriter.h"
#include "engine/FileList.h"
#include "engine/HeldDownload.h"
#include "engine/RunReport.h"
#include "engine/Transfer.h"
#include "platform/MemoryStream.h"

namespace engine {

class ReplyDecoder;

// The figures of a fetch that every request in flight adds to, and that the bars and the speed
// show.
struct FetchProgress {
  // Compressed bytes received in all, expected in all (the local check's sum), and at the speed's
  // mark.
  uint64_t Received = 0, Expected = 0, ReceivedAtMark = 0;
  // Compressed bytes of the run that were held from an earlier one, not downloaded again.
  uint64_t Resumed = 0;
  // A written file's digest differed from the list's: the fetch fails at its end.
  bool DigestMismatch = false;
};

// What every transfer of a run shares.
struct TransferState {
  // The transfer handle shared by the list, the self copy and the batches of one run.
  CurlHandle SharedHandle;
  // What libcurl says went wrong in the last transfer that failed.
  char TransferErrorText[CURL_ERROR_SIZE] = {};
  // An error raised inside a transfer callback, raised again once the transfer has returned.
  std::exception_ptr CallbackError;
  // Counter readings for the speed shown: its last mark, now, and ticks per second.
  int64_t Mark = 0, Now = 0, Frequency = 0;
  FetchProgress Progress;
  // Shared by the decoders of every request in flight.
  DecodeSlots Decoding;
};

// What the list transfer holds while "files.xml" (and its signature) arrive.
struct ListTransferState {
  std::unique_ptr<platform::TMemoryStream> ListBody;
  // The list's reply went beyond kMaxListBytes, announced or received.
  bool ListTooLarge = false;
};

// What one request of a fetch (or the self copy) holds: its entries, the one being written, what
// arrived for them.
struct FetchState {
  // The entries this request brings, ending with the end marker, and the one being written (index
  // into DownloadList).
  FileList* DownloadList = nullptr;
  size_t Current = 0;
  // The index in the run's whole list of DownloadList's first entry: part files are named by it,
  // so that requests in flight never share one.
  size_t PartBase = 0;
  int LastDecodeResult = BZ_OK;
  EntryWriter Writer;  // writes the current entry
  String OutputPath;   // ... to take the place of this target ("\" separators)
  // Decodes the running transfer's reply on every core, when one was set up for it.
  ReplyDecoder* Parallel = nullptr;
  std::string RequestBody;  // body of the running batch request; libcurl keeps only its pointer
  // What libcurl says went wrong when this request's transfer failed.
  char ErrorText[CURL_ERROR_SIZE] = {};
  // Compressed bytes this request received (the run's sum is in FetchProgress).
  uint64_t Received = 0;
  // This request's entry is the one the status line and the file bar show.
  bool Shown = true;
  // Other requests were in flight when this one's transfer started: a server too busy for one
  // more (429 or 503) turns it away rather than fails it.
  bool MayBeTurnedAway = false;
  // ... and the server did: the transfer stopped before any of its reply was taken.
  bool TurnedAway = false;
  // Text of the last reply piece that was not bzip2 data.
  String LastReply;

  // The large file being fetched keeps what arrives (while Holding) in Held; Reply is what its
  // reply's header said, read before the first piece of its body (BodyStarted).
  HeldDownload Held;
  HeldReply Reply;
  bool Holding = false, BodyStarted = false;
  // Held bytes fed to the current entry's writer before its request asked for the rest; this
  // request's Received when the entry began, to count again from should it start over.
  uint64_t HeldFed = 0, ReceivedBeforeEntry = 0;
  // The held bytes did not lead to the listed file (bad data, a wrong digest, a range other than
  // asked for): the entry is fetched whole instead, with no message.
  bool ResumeFailed = false;

  const File& CurrentEntry() const { return (*DownloadList)[Current]; }
  // The index of the current entry in the run's whole list.
  size_t PartIndex() const { return PartBase + Current; }
};

// What every transfer step works with.
struct TransferContext {
  RunReport& Report;
  const DownloadSettings& Settings;
  TransferState& Transfer;
};

// What the list transfer works with.
struct ListContext : TransferContext {
  ListTransferState& List;
};

// What the steps of a fetch and of the self copy work with.
struct FetchContext : TransferContext {
  FetchState& Fetch;

  FetchProgress& Progress() const { return Transfer.Progress; }
  // The game folder, with a trailing "/".
  const std::string& GameFolder() const { return Settings.GameFolder; }
};

}  // namespace engine
