// The state of an update run, one part per concern, and the views of it that the steps take: a
// step gets the parts it works on and the run's report, never the run itself.
#pragma once

#include <bzlib.h>
#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/DownloadSettings.h"
#include "engine/EntryWriter.h"
#include "engine/FileList.h"
#include "engine/HeldDownload.h"
#include "engine/RunReport.h"
#include "engine/Transfer.h"
#include "platform/MemoryStream.h"

namespace engine {

class ReplyDecoder;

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
};

// What the list transfer holds while "files.xml" (and its signature) arrive.
struct ListTransferState {
  std::unique_ptr<platform::TMemoryStream> ListBody;
  // The list's reply went beyond kMaxListBytes, announced or received.
  bool ListTooLarge = false;
};

// What the fetch (and the self copy) holds: the entries, the one being written, what arrived.
struct FetchState {
  // The list being fetched and the entry being written (index into DownloadList).
  FileList* DownloadList = nullptr;
  size_t Current = 0;
  int LastDecodeResult = BZ_OK;
  EntryWriter Writer;  // writes the current entry
  String OutputPath;   // ... to take the place of this target ("\" separators)
  // Decodes the running transfer's reply on every core, when one was set up for it.
  ReplyDecoder* Parallel = nullptr;
  std::string RequestBody;  // body of the running batch request; libcurl keeps only its pointer
  // Compressed bytes received, expected in all (the local check's sum), and at the speed's mark.
  uint64_t Received = 0, Expected = 0, ReceivedAtMark = 0;
  // A written file's digest differed from the list's: the fetch fails at its end.
  bool DigestMismatch = false;
  // Text of the last reply piece that was not bzip2 data.
  String LastReply;

  // The large file being fetched keeps what arrives (while Holding) in Held; Reply is what its
  // reply's header said, read before the first piece of its body (BodyStarted).
  HeldDownload Held;
  HeldReply Reply;
  bool Holding = false, BodyStarted = false;
  // Held bytes fed to the current entry's writer before its request asked for the rest; Received
  // when the entry began, to count again from should it start over.
  uint64_t HeldFed = 0, ReceivedBeforeEntry = 0;
  // The held bytes did not lead to the listed file (bad data, a wrong digest, a range other than
  // asked for): the entry is fetched whole instead, with no message.
  bool ResumeFailed = false;
  // Compressed bytes of the run that were held from an earlier one, not downloaded again.
  uint64_t Resumed = 0;

  const File& CurrentEntry() const { return (*DownloadList)[Current]; }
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

  // The game folder, with a trailing "/".
  const std::string& GameFolder() const { return Settings.GameFolder; }
};

}  // namespace engine
