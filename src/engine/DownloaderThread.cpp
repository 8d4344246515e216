#include "engine/DownloaderThread.h"

#include <utility>

#include <algorithm>

#include "engine/Checker.h"
#include "engine/Decoder.h"
#include "engine/Fetcher.h"
#include "engine/ListFreshness.h"
#include "engine/ListSignature.h"
#include "engine/SelfReplace.h"
#include "engine/ServerUrl.h"
#include "engine/Stamp.h"
#include "engine/Transfer.h"
#include "platform/Counter.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace engine {

namespace {

const String kUnableToDownload = std::string("Unable to download...");
const String kListNotTrusted = std::string("Untrusted file list");

// The set's entries in its order, moved out of it (a set's elements are const, extracting them
// lets their paths move instead of being copied).
FileList TakeEntries(FileSet& files) {
  FileList list;
  list.reserve(files.size());
  while (!files.empty()) list.push_back(std::move(files.extract(files.begin()).value()));
  return list;
}

class PhaseClock {
 public:
  // Seconds since the last lap (or since the clock was made).
  double Lap() {
    const int64_t now = platform::CounterNow();
    const double seconds =
        static_cast<double>(now - last_) / static_cast<double>(platform::CounterFrequency());
    last_ = now;
    return seconds;
  }

 private:
  int64_t last_ = platform::CounterNow();
};

}  // namespace

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, RunObserver& observer,
                                     double& storedStamp)
    : TThread(true),
      Settings(settings),
      stored_stamp_(storedStamp),
      serial_guard_(
          BesideGameProgram(settings.GameFolder, settings.GamePath, kListSerialRecordName)),
      report_(observer, *settings.Catalog, settings.ShownTotalMax) {
  if (Settings.ServerAddress.empty() || !Settings.ServerAddress.ends_with('/')) {
    report_.ShowMessage(std::string("Address is not ending with \"/\"! (Did you use Brandsmith?)"),
                        std::string("Error"), platform::MessageIcon::Error);
    platform::ExitProcess(1);
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  transfer_.Frequency = platform::CounterFrequency();
}

TDownloaderThread::~TDownloaderThread() {
  Terminate();
  WaitFor();
  CloseOutput(fetching_);
  // A run that stopped on a failed fetch or an error still holds its handle.
  transfer_.SharedHandle.reset();
  curl_global_cleanup();
}

void TDownloaderThread::Execute() {
  try {
    RunPipeline();
  } catch (const std::exception& e) {
    // Stopped: no end steps, the buttons stay disabled.
    platform::ShowException(e);
  }
}

void TDownloaderThread::RunPipeline() {
  // Parts a run that was killed left behind: nothing of them can be trusted or used.
  RemoveParts(GameFolder());
  transfer_.SharedHandle.reset(curl_easy_init());
  if (!transfer_.SharedHandle) {
    ReportListNotDownloaded(String());
    EndSteps();
    return;
  }
  report_.Display.SizeVisible = true;
  report_.Display.SpeedVisible = true;
  report_.SetButtons(false);
  report_.SetStatus(RunStatus::FetchingList);
  report_.Publish();

  PhaseClock clock;
  if (!FetchTrustedList()) {
    EndSteps();
    return;
  }
  phases_.list = clock.Lap();
  list_.ListBody->SetPosition(0);
  FileSet files;
  File self;
  clock.Lap();
  const bool parsed = ParseFileList(*list_.ListBody, files, self, StampListPath(Settings.GamePath));
  phases_.parse = clock.Lap();
  if (!parsed) {
    EndSteps();
    return;
  }
  // Signature, serial, expiry and reader have all accepted the list: from here on it is the one
  // this launcher acts on, whatever becomes of the fetch, so an older one is refused from now.
  serial_guard_.Record();
  if (!self.Path.empty()) {
    switch (ReplaceSelf(fetching_, self)) {
      case kSelfCurrent:
        break;
      case kSelfReplacing:
        return;
      default:
        EndSteps();
        return;
    }
  }
  FileList list = TakeEntries(files);
  const double newest_listed = NewestTimestamp(list);
  const int mode = (!Settings.FullCheck && stored_stamp_ != 0.0) ? QuickCheckMode : FullCheckMode;
  clock.Lap();
  if (!Terminated()) {
    transfer_.Progress.Expected =
        CheckLocalFiles(report_, GameFolder(), list, mode, stored_stamp_, &saved_.skipped);
    // Only a run with an out-of-date local file asks whether a patch could rebuild it.
    if (AnyPatchBase(list) && ReadPatchOffers())
      transfer_.Progress.Expected -= ChoosePatches(list, offers_);
  }
  phases_.check = clock.Lap();
  MoveBigEntriesFirst(list);
  // With nothing to fetch every listed file was found current, so the list's newest timestamp
  // is as safe a stamp as a fetch's would be.
  const double newest = list.empty() ? newest_listed : NewestTimestamp(list);
  const bool fetched = FetchChangedFiles(fetching_, list);
  phases_.fetch = clock.Lap();
  saved_.resumedBytes = transfer_.Progress.Resumed;
  if (!fetched) {
    if (Settings.CloseApplication) {
      Settings.CloseApplication();
    } else {
      platform::ExitProcess(0);
    }
    return;
  }
  if (newest > stored_stamp_) {
    const String stamp_path = StampFilePath(std::string(GameFolder()), Settings.GamePath);
    // A run that fetched nothing has not made the game program's folder yet.
    platform::ForceFolders(stamp_path.substr(0, stamp_path.rfind('/') + 1));
    WriteStamp(stamp_path, newest);
    stored_stamp_ = newest;
  }
  succeeded_ = true;
  EndSteps();
}

bool TDownloaderThread::FetchTrustedList() {
  if (!FetchList()) return false;
  if (Settings.ListPublicKey.empty()) return true;
  String problem;
  SignatureCheck check = CheckListSignature(problem);
  // A publish that fell between the list and its signature leaves them unmatched: one more try.
  if (check == SignatureCheck::Mismatch) {
    if (!FetchList()) return false;
    check = CheckListSignature(problem);
  }
  if (check == SignatureCheck::Mismatch) {
    RefuseList(std::string("The file list is not signed by this game's publisher: ") + problem);
  }
  if (check != SignatureCheck::Matches) return false;
  const String stale = serial_guard_.Check(list_.ListBody->ToString(), UtcNow());
  if (!stale.empty()) RefuseList(stale);
  return stale.empty();
}

bool TDownloaderThread::FetchList() {
  const std::string url = ServerUrl(Settings.ServerAddress, "files.xml");
  list_.ListBody = std::make_unique<platform::TMemoryStream>();
  list_.ListTooLarge = false;
  SetupListTransfer(transfer_.SharedHandle.get(), listing_, url);
  report_.Display.SpeedVisible = true;
  report_.Display.SpeedText = String();
  report_.Publish();

  transfer_.Mark = platform::CounterNow();
  const CURLcode result = curl_easy_perform(transfer_.SharedHandle.get());
  ReportTransferProblem(Settings, transfer_.SharedHandle.get(), result, url,
                        transfer_.TransferErrorText);
  curl_easy_reset(transfer_.SharedHandle.get());
  if (transfer_.CallbackError)
    std::rethrow_exception(std::exchange(transfer_.CallbackError, nullptr));
  if (result != CURLE_OK) {
    // What was read of a list too large is of no use; it is not kept until the next run.
    if (list_.ListTooLarge) list_.ListBody = std::make_unique<platform::TMemoryStream>();
    ReportListNotDownloaded(
        list_.ListTooLarge
            ? platform::Format("The server's file list is too large (more than %1 MiB).",
                               kMaxListBytes >> 20)
            : String());
    return false;
  }
  report_.Display.StatusText = String();
  report_.Display.SpeedText = String();
  report_.Display.SizeVisible = false;
  report_.Display.SpeedVisible = false;
  report_.Publish();
  return true;
}

TDownloaderThread::SignatureCheck TDownloaderThread::CheckListSignature(String& problem) {
  SignatureReply signature;
  const std::string url = ServerUrl(Settings.ServerAddress, kListSignatureName);
  SetupSignatureTransfer(transfer_.SharedHandle.get(), listing_, url, signature);
  long status = 0;
  const CURLcode result = curl_easy_perform(transfer_.SharedHandle.get());
  ReportTransferProblem(Settings, transfer_.SharedHandle.get(), result, url,
                        transfer_.TransferErrorText);
  curl_easy_getinfo(transfer_.SharedHandle.get(), CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(transfer_.SharedHandle.get());
  if (signature.tooLarge) {
    ReportListNotDownloaded(platform::Format(
        "The server's signature of the file list is too large (more than %1 bytes).",
        kMaxSignatureBytes));
    return SignatureCheck::TooLarge;
  }
  if (result != CURLE_OK || status != 200) {
    problem = std::string("The server has no signature for it.");
    return SignatureCheck::Mismatch;
  }
  return VerifyListSignature(list_.ListBody->ToString(), signature.bytes, Settings.ListPublicKey,
                             &problem)
             ? SignatureCheck::Matches
             : SignatureCheck::Mismatch;
}

bool TDownloaderThread::ReadPatchOffers() {
  SignatureReply patches;
  patches.limit = kMaxPatchListBytes;
  if (!FetchSmallDocument(kPatchListName, patches)) return false;
  if (!Settings.ListPublicKey.empty()) {
    SignatureReply signature;
    if (!FetchSmallDocument(kPatchListSignatureName, signature) ||
        !VerifyListSignature(patches.bytes, signature.bytes, Settings.ListPublicKey))
      return false;
  }
  return offers_.Read(patches.bytes);
}

bool TDownloaderThread::FetchSmallDocument(const char* name, SignatureReply& reply) {
  const std::string url = ServerUrl(Settings.ServerAddress, name);
  SetupSignatureTransfer(transfer_.SharedHandle.get(), listing_, url, reply);
  // An error's page is not the document.
  curl_easy_setopt(transfer_.SharedHandle.get(), CURLOPT_FAILONERROR, 1L);
  long status = 0;
  const CURLcode result = curl_easy_perform(transfer_.SharedHandle.get());
  curl_easy_getinfo(transfer_.SharedHandle.get(), CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(transfer_.SharedHandle.get());
  return result == CURLE_OK && status == 200 && !reply.tooLarge;
}

void TDownloaderThread::RefuseList(const String& text) {
  report_.SetStatus(RunStatus::Failed);
  report_.ShowMessage(text, kListNotTrusted, platform::MessageIcon::Error);
  report_.Publish();
}

void TDownloaderThread::ReportListNotDownloaded(const String& text) {
  report_.SetStatus(RunStatus::Failed);
  report_.ShowMessage(text, kUnableToDownload, platform::MessageIcon::Error);
  report_.Publish();
}

void TDownloaderThread::EndSteps() {
  transfer_.SharedHandle.reset();
  report_.Display.SizeVisible = false;
  report_.Display.SpeedVisible = false;
  report_.Display.FileMax = 1;
  report_.Display.FilePosition = 1;
  report_.Display.TotalMax = 1;
  report_.Display.TotalPosition = 1;
  report_.Display.SizeText = String();
  report_.Display.SpeedText = String();
  report_.Publish();
  report_.SetTaskbarState(TaskbarState::NoProgress);
  report_.SetButtons(true);
}

void MoveBigEntriesFirst(FileList& list) {
  auto big = [](const File& f) { return f.Size > SingleFileLimit; };
  size_t first = 0;
  while (first < list.size() && big(list[first])) ++first;
  for (size_t pos = first + 1; pos < list.size(); ++pos) {
    if (big(list[pos])) std::swap(list[first++], list[pos]);
  }
}

double NewestTimestamp(const FileList& list) {
  double newest = 0;
  bool first = true;
  for (const auto& f : list) {
    if (first || f.Timestamp > newest) newest = f.Timestamp;
    first = false;
  }
  return newest;
}

}  // namespace engine
