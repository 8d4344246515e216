// One update run on its own thread: from the server's file list to up-to-date files.
#pragma once

#include <string>

#include "engine/Checker.h"
#include "engine/DownloadSettings.h"
#include "engine/FileList.h"
#include "engine/ListFreshness.h"
#include "engine/Patches.h"
#include "engine/RunObserver.h"
#include "engine/RunState.h"
#include "engine/Transfer.h"
#include "platform/Thread.h"

namespace engine {

class TDownloaderThread : public platform::TThread {
 public:
  // Created suspended; shows itself through `observer`, which outlives it. Ends the process with
  // exit code 1 when the server address does not end with "/".
  TDownloaderThread(const DownloadSettings& settings, RunObserver& observer, double& storedStamp);
  ~TDownloaderThread() override;

  // The game folder, with a trailing "/".
  const std::string& GameFolder() const { return Settings.GameFolder; }

  const DownloadSettings Settings;
  // How the run shows itself; the front end's observer is behind it.
  RunReport& Report() { return report_; }
  // The run's own verdict: every listed file is up to date and the stamp says so. A status text
  // is no verdict; a run stopped by an error after "Download complete" is not a success.
  bool Succeeded() const { return succeeded_; }

  // The run's state, one part per concern, and the views of it the steps take.
  FetchContext& Fetching() { return fetching_; }

  // Seconds each phase of the run took, for whoever wants to know where the time goes.
  struct PhaseTimes {
    double list = 0, parse = 0, check = 0, fetch = 0;
  };
  const PhaseTimes& Phases() const { return phases_; }

  // What the run did not download again: compressed bytes of large files held from a run that
  // broke off, and files the quick check found current although newer than the stamp.
  struct Savings {
    uint64_t resumedBytes = 0;
    SkippedFiles skipped;
  };
  const Savings& Saved() const { return saved_; }

 protected:
  void Execute() override;

 private:
  void RunPipeline();
  // Downloads "files.xml" into ListBody and, when the launcher carries a key, checks its
  // signature, serial and expiry; false after its message.
  bool FetchTrustedList();
  bool FetchList();
  enum class SignatureCheck { Matches, Mismatch, TooLarge };
  // Fetches the list's signature and checks it against the configured key; a mismatch says why in
  // `problem`, a signature too large has been reported.
  SignatureCheck CheckListSignature(String& problem);
  // The untrusted-list box with `text`, the failure status.
  void RefuseList(const String& text);
  // Takes the patches the site offers into offers_: true when its "patches.xml" could be read
  // (and, with a list key, its signature verifies); false, without a word, otherwise.
  bool ReadPatchOffers();
  // The small document `name` (at most reply.limit bytes); false when it could not be had whole.
  bool FetchSmallDocument(const char* name, SignatureReply& reply);
  // The list (or its signature) could not be downloaded: the box `text`, the failure status.
  void ReportListNotDownloaded(const String& text);
  void EndSteps();

  double& stored_stamp_;
  // The list's serial against the highest one accepted before (only with a list key).
  SerialGuard serial_guard_;
  RunReport report_;
  TransferState transfer_;
  ListTransferState list_;
  FetchState fetch_;
  ListContext listing_{{report_, Settings, transfer_}, list_};
  FetchContext fetching_{{report_, Settings, transfer_}, fetch_};
  PatchOffers offers_;
  bool succeeded_ = false;
  PhaseTimes phases_;
  Savings saved_;
};

// Moves entries larger than SingleFileLimit to the front, keeping their relative order.
void MoveBigEntriesFirst(FileList& list);
// Timestamp of the first entry whose Timestamp is greatest (0 for an empty list).
double NewestTimestamp(const FileList& list);

}  // namespace engine
