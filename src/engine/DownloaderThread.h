// One update run on its own thread: from the server's file list to up-to-date files.
#pragma once

#include <bzlib.h>
#include <curl/curl.h>

#include <exception>
#include <memory>
#include <string>

#include "engine/DownloadSettings.h"
#include "engine/EntryWriter.h"
#include "engine/FileList.h"
#include "engine/PendingDisplay.h"
#include "engine/RunObserver.h"
#include "platform/MemoryStream.h"
#include "platform/Thread.h"

namespace engine {

class ReplyDecoder;

// Entries whose compressed copy is larger are fetched by a request of their own.
constexpr int64_t SingleFileLimit = 9'437'184;
// A batch is sent as soon as the running total of its sizes is greater.
constexpr uint32_t BatchLimit = 18'874'368;

// What download.php takes in one request: at most `names` names, whose list (unpacked, "*"
// between names) is at most `listBytes` long. The server refuses more (its MAX_NAMES and
// MAX_NAME_LIST_BYTES, server/README.md), so a batch is also sent before one more name would
// pass either. The two sides' figures must stay equal.
struct BatchCap {
  size_t names;
  size_t listBytes;
};
constexpr BatchCap ServerBatchCap{200'000, 16 * 1024 * 1024};

// What every transfer of a run shares.
struct TransferState {
  // The transfer handle shared by the list, the self copy and the batches of one run.
  CURL* SharedHandle = nullptr;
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

  const File& CurrentEntry() const { return (*DownloadList)[Current]; }
};

class TDownloaderThread : public platform::TThread {
 public:
  // Created suspended; shows itself through `observer`, which outlives it. Ends the process with
  // exit code 1 when the server address does not end with "/".
  TDownloaderThread(const DownloadSettings& settings, RunObserver& observer, double& storedStamp);
  ~TDownloaderThread() override;

  // Catalog text `id`; raises the string list's index error beyond its end.
  String CatalogText(int id) const;
  // Hands the changed values to the front end on the main thread and waits until it applied them.
  void Publish();
  // Sets the status and its catalog text.
  void SetStatus(RunStatus status);
  // Sets the taskbar entry's progress state on the main thread.
  void SetTaskbarState(TaskbarState state);
  // Asks the front end to show a message box; returns once it has been answered. Any thread.
  void ShowMessage(const String& text, const String& caption, platform::MessageIcon icon);
  // The game folder, with a trailing "/".
  const std::string& GameFolder() const { return Settings.GameFolder; }

  // --- what the steps of a run share ---
  DownloadSettings Settings;
  RunObserver& Observer;
  double& StoredStamp;
  PendingDisplay Display;
  // The run's own verdict: every listed file is up to date and the stamp says so. A status text
  // is no verdict; a run stopped by an error after "Download complete" is not a success.
  bool Succeeded() const { return succeeded_; }

  // The run's state, one part per concern; each step takes the part it works on.
  TransferState& Transfer() { return transfer_; }
  const TransferState& Transfer() const { return transfer_; }
  ListTransferState& List() { return list_; }
  FetchState& Fetch() { return fetch_; }
  const FetchState& Fetch() const { return fetch_; }

  // Seconds each phase of the run took, for whoever wants to know where the time goes.
  struct PhaseTimes {
    double list = 0, parse = 0, check = 0, fetch = 0;
  };
  const PhaseTimes& Phases() const { return phases_; }

 protected:
  void Execute() override;

 private:
  void RunPipeline();
  // Downloads "files.xml" into ListBody and, when the launcher carries a key, checks its
  // signature; false after its message.
  bool FetchTrustedList();
  bool FetchList();
  enum class SignatureCheck { Matches, Mismatch, TooLarge };
  // Fetches the list's signature and checks it against the configured key; a mismatch says why in
  // `problem`, a signature too large has been reported.
  SignatureCheck CheckListSignature(String& problem);
  void RefuseList(const String& problem);
  // The list (or its signature) could not be downloaded: the box `text`, the failure status.
  void ReportListNotDownloaded(const String& text);
  void EndSteps();
  void SetButtons(bool enabled);

  TransferState transfer_;
  ListTransferState list_;
  FetchState fetch_;
  bool buttons_enabled_ = false;
  bool succeeded_ = false;
  PhaseTimes phases_;
};

// Moves entries larger than SingleFileLimit to the front, keeping their relative order.
void MoveBigEntriesFirst(FileList& list);
// Timestamp of the first entry whose Timestamp is greatest (0 for an empty list).
double NewestTimestamp(const FileList& list);

}  // namespace engine
