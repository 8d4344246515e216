#include "engine/Fetcher.h"

#include "platform/Text.h"

#include <bzlib.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "engine/BlockDecoder.h"
#include "engine/Decoder.h"
#include "engine/DownloaderThread.h"
#include "engine/ParallelDecoder.h"
#include "engine/Patches.h"
#include "engine/RunState.h"
#include "engine/ServerUrl.h"
#include "engine/Transfer.h"
#include "platform/Counter.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace engine {

namespace {

const String kUnableToDownload = std::string("Unable to download...");

// The fetch has failed: close the file being written, report, and show the failure status.
bool Fail(FetchContext& run, const String& text) {
  CloseOutput(run);
  run.Report.SetStatus(RunStatus::Failed);
  run.Report.ShowMessage(text, kUnableToDownload, platform::MessageIcon::Error);
  run.Report.Publish();
  return false;
}

String CurrentPath(const FetchContext& run) {
  return run.Fetch.Current < run.Fetch.DownloadList->size() ? run.Fetch.CurrentEntry().Path
                                                            : String();
}

void RethrowCallbackError(FetchContext& run) {
  if (run.Transfer.CallbackError)
    std::rethrow_exception(std::exchange(run.Transfer.CallbackError, nullptr));
}

void EnsureGameFolder(FetchContext& run) {
  const String game = std::string(run.GameFolder()) + platform::ToSystemPath(run.Settings.GamePath);
  const String folder = game.substr(0, game.rfind('/') + 1);
  if (!folder.empty() && !platform::ForceFolders(folder)) {
    run.Report.ShowMessage(std::string("Nie utworzono dla run_custom"), String(),
                           platform::MessageIcon::Error);
  }
}

// Runs one transfer, its reply decoded on every core by `decoder` when there is one.
CURLcode PerformDecoded(FetchContext& run, CURL* handle, const std::string& url,
                        std::unique_ptr<ReplyDecoder> decoder) {
  run.Fetch.Parallel = decoder.get();
  CURLcode result = curl_easy_perform(handle);
  ReportTransferProblem(run.Settings, handle, result, url, run.Transfer.TransferErrorText);
  run.Fetch.Parallel = nullptr;
  // A reply that aborted the sequential decoder failed the transfer there.
  if (decoder && !decoder->Finish() && result == CURLE_OK) result = CURLE_WRITE_ERROR;
  decoder.reset();
  RethrowCallbackError(run);
  return result;
}

// The entry a failed single-file request names: the one requested, unless it was complete and the
// decoder then stopped at the entry after it (whose file could not be opened, or whose data was
// bad). A reply that broke off fails the entry requested, whatever it completed.
String FailedEntry(const FetchContext& run, size_t requested, CURLcode result) {
  const FileList& list = *run.Fetch.DownloadList;
  const bool stopped_at_next = result == CURLE_WRITE_ERROR && run.Fetch.Current != requested;
  if (stopped_at_next && run.Fetch.Current + 1 < list.size()) return CurrentPath(run);
  return list[requested].Path;
}

// The current large entry by a GET of its own: first what an earlier run held of it, then the
// rest with a range (or all of it); what arrives is held until the entry is done. The entry's
// blocks are decoded on every core unless held bytes went first: those continue in the
// sequential decoder.
CURLcode FetchLargeFile(FetchContext& run, int workers) {
  FetchState& fetch = run.Fetch;
  fetch.ResumeFailed = false;
  switch (FeedHeld(run)) {
    case HeldFeed::Failed:
      return CURLE_WRITE_ERROR;
    case HeldFeed::Completed:
      return CURLE_OK;
    default:
      break;
  }
  const CurlHandle handle(curl_easy_init());
  if (!handle) return CURLE_FAILED_INIT;
  const std::string url = EntryAddress(run.Settings.ServerAddress, fetch.CurrentEntry().Path);
  SetupLargeFileTransfer(handle.get(), run, url);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  std::unique_ptr<ReplyDecoder> blocks;
  if (fetch.HeldFed > 0) {
    const std::string range = std::to_string(fetch.HeldFed) + "-";
    curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
    // Only the copy the held bytes came from continues them; another one comes whole.
    const std::string validator = fetch.Held.Validator();
    if (!validator.empty()) {
      headers.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
      curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    }
  } else if (workers > 1 && BlockDecoder::Usable(run)) {
    blocks = std::make_unique<BlockDecoder>(run, workers);
  }
  fetch.Holding = true;
  fetch.BodyStarted = false;
  const CURLcode result = PerformDecoded(run, handle.get(), url, std::move(blocks));
  fetch.Holding = false;
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  // Held bytes that reach beyond the copy's end are not of it.
  if (fetch.HeldFed > 0 && status == 416) fetch.ResumeFailed = true;
  return result;
}

// One GET per entry above SingleFileLimit, each on a handle of its own.
bool FetchSingleFiles(FetchContext& run) {
  FileList& list = *run.Fetch.DownloadList;
  const int workers = platform::LogicalProcessorCount();
  while (run.Fetch.Current < list.size() && list[run.Fetch.Current].Size > SingleFileLimit) {
    const size_t before = run.Fetch.Current;
    run.Fetch.Held.Take(run.GameFolder(), list[before], run.Settings.HeldLimit);
    run.Fetch.LastDecodeResult = BZ_OK;
    CURLcode result = FetchLargeFile(run, workers);
    if (run.Fetch.ResumeFailed) {
      // What was held did not lead to the listed file: the whole copy, as for a first fetch.
      run.Fetch.Held.Drop();
      RewindReceived(run, run.Fetch.ReceivedBeforeEntry);
      if (run.Fetch.Received > 0 && !ReopenCurrentEntry(run)) return Fail(run, CurrentPath(run));
      result = FetchLargeFile(run, workers);
    }
    if (run.Fetch.Current != before) {
      run.Fetch.Resumed += run.Fetch.HeldFed;
      run.Fetch.Held.Drop();  // done with, whether it matched the list or not
    } else {
      run.Fetch.Held.Close();  // kept for the next run
    }
    run.Fetch.HeldFed = 0;
    if (result != CURLE_OK && run.Fetch.LastDecodeResult == kPlainOverrun &&
        run.Fetch.Current != before)
      continue;  // failed like a digest mismatch; the run goes on
    // A reply that ended without finishing the entry's stream has not fetched it.
    if (result != CURLE_OK || run.Fetch.Current == before)
      return Fail(run, FailedEntry(run, before, result));
  }
  return true;
}

// The "Missing <name>" text of the server without its first eight and last four characters.
String ReplyMessage(const String& reply) {
  if (!reply.starts_with(std::string("Missing"))) return reply;
  // Counted in UTF-16 units, as the server's reply is read.
  const std::u16string units = platform::Utf8ToUtf16(reply);
  return units.size() <= 12 ? String() : platform::Utf16ToUtf8(units.substr(8, units.size() - 12));
}

// Whether download.php takes a batch of `count` names whose list, "*" after each, is `names`,
// with `next` added.
bool ServerTakesOneMore(size_t count, const std::string& names, const File& next) {
  // Counted before the conversion cuts an over-long path: never less than what is sent.
  const size_t next_bytes = static_cast<size_t>(next.Path.size()) + 4;  // + ".bz2"
  return count < ServerBatchCap.names && names.size() + next_bytes <= ServerBatchCap.listBytes;
}

// One batch request, its reply decoded on every core when the list allows it.
CURLcode PerformBatch(FetchContext& run, const std::string& url) {
  const int workers = platform::LogicalProcessorCount();
  std::unique_ptr<ReplyDecoder> parallel;
  if (workers > 1 && ParallelDecoder::Usable(run)) {
    parallel = std::make_unique<ParallelDecoder>(run, workers);
  }
  return PerformDecoded(run, run.Transfer.SharedHandle.get(), url, std::move(parallel));
}

bool FetchBatches(FetchContext& run) {
  FileList& list = *run.Fetch.DownloadList;
  const std::string url = ServerUrl(run.Settings.ServerAddress, "download.php");
  curl_easy_reset(run.Transfer.SharedHandle.get());
  SetupDownloadTransfer(run.Transfer.SharedHandle.get(), run, url);
  curl_easy_setopt(run.Transfer.SharedHandle.get(), CURLOPT_POST, 1L);

  std::string names;
  size_t count = 0;
  uint32_t total = 0;
  String last_retried;
  const size_t n = list.size();
  for (size_t i = run.Fetch.Current; i + 1 < n;) {
    total += static_cast<uint32_t>(list[i].Size);
    names += WideToUtf8(list[i].Path) + ".bz2*";
    ++count;
    if (total <= BatchLimit && i != n - 2 && ServerTakesOneMore(count, names, list[i + 1])) {
      ++i;
      continue;
    }
    names.pop_back();
    run.Fetch.RequestBody = BatchRequestBody(names);
    curl_easy_setopt(run.Transfer.SharedHandle.get(), CURLOPT_POSTFIELDS,
                     run.Fetch.RequestBody.c_str());
    run.Fetch.LastDecodeResult = BZ_OK;
    const CURLcode result = PerformBatch(run, url);
    names.clear();
    count = 0;
    total = 0;
    // A reply that ended cleanly before every stream of its batch did has not fetched the rest;
    // the next batch's streams must not be taken for theirs.
    if (result == CURLE_OK && run.Fetch.Current <= i) {
      return Fail(run, CurrentPath(run) + '\n' + run.Report.CatalogText(17));
    }
    if (result == CURLE_OK) {
      ++i;
      continue;
    }
    // An entry that decoded to more than its plain size failed like a digest mismatch; the
    // batch's entries after it are asked for again.
    if (run.Fetch.LastDecodeResult == kPlainOverrun) {
      i = run.Fetch.Current;
      continue;
    }
    if (run.Fetch.LastDecodeResult == BZ_DATA_ERROR_MAGIC && CurrentPath(run) != last_retried) {
      last_retried = CurrentPath(run);
      i = run.Fetch.Current;
      continue;
    }
    return Fail(run, ReplyMessage(run.Fetch.LastReply) + '\n' + run.Report.CatalogText(17));
  }
  return true;
}

// The local file a patch is applied to, open while it is read, through a view no other program
// can cut short: a file shortened under a plain mapping would end the process at the next read.
// The view is let go and the file closed before anything takes its name.
class MappedLocalFile {
 public:
  ~MappedLocalFile() { Release(); }
  // Opens `path` beneath `gameFolder` and maps it, when it is still as the check saw it; the view
  // (on POSIX a nameless copy) is made at `scratch`, in the parts folder.
  bool Open(const std::string& gameFolder, const String& path,
            const platform::os::FileIdentity& seen, const std::string& scratch) {
    ListedFolders folders(gameFolder);
    fd_ = OpenListedFile(folders, path);
    platform::os::FileIdentity now;
    if (fd_ < 0 || !platform::os::IdentityOf(fd_, now) || !(now == seen)) return false;
    seen_ = seen;
    size_ = now.size;
    if (size_ == 0) return true;
    view_ = static_cast<const char*>(platform::os::MapFileSnapshot(fd_, size_, scratch));
    return view_ != nullptr;
  }
  // The file is still as the check saw it: neither cut short nor written since.
  bool Unchanged() const {
    platform::os::FileIdentity now;
    return fd_ >= 0 && platform::os::IdentityOf(fd_, now) && now == seen_;
  }
  void Release() {
    platform::os::UnmapFile(const_cast<char*>(std::exchange(view_, nullptr)), size_);
    if (fd_ >= 0) platform::os::CloseFile(std::exchange(fd_, -1));
  }
  const char* Data() const { return view_; }
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  const char* view_ = nullptr;
  uint64_t size_ = 0;
  platform::os::FileIdentity seen_;
};

// Takes a patch's reply as it arrives: each piece is applied at once, into the current entry's
// mapped part, and counted as any download is.
class PatchReceiver final : public ReplyDecoder {
 public:
  PatchReceiver(FetchContext& run, const PatchPlan& patch, const MappedLocalFile& local, char* out)
      : run_(run),
        bound_(static_cast<uint64_t>(patch.size)),
        applier_(local.Data(), static_cast<size_t>(local.Size()), out,
                 static_cast<size_t>(patch.plainSize)) {}

  size_t OnPiece(char* data, size_t n) override {
    received_ += n;
    // A reply longer than the listed patch is not that patch.
    if (received_ > bound_ || !applier_.Feed(data, n)) return 0;
    run_.Fetch.Writer.DigestMapped(applier_.Produced());
    DownloadProgressStep(run_, n, received_);
    return n;
  }
  bool Finish() override { return applier_.Ended(); }
  size_t Produced() const { return applier_.Produced(); }

 private:
  FetchContext& run_;
  const uint64_t bound_;
  uint64_t received_ = 0;
  PatchApplier applier_;
};

// Rebuilds the current entry from its local file and the patch the check chose, and puts it in
// place exactly as a fetched copy; false, with the target as it was and no message, when anything
// on the way fails.
bool PatchCurrentEntry(FetchContext& run) {
  const File& entry = run.Fetch.CurrentEntry();
  const PatchPlan& patch = *entry.Patch;
  String link;
  if (!TargetWritable(run.GameFolder(), entry.Path, link)) return false;
  // The new file's room is taken first; a disk without it leaves the entry to its copy, whose
  // fetch reports the full disk.
  char* out = run.Fetch.Writer.OpenMapped(PartPath(run.GameFolder(), run.Fetch.Current, ".patched"),
                                          static_cast<uint64_t>(patch.plainSize));
  MappedLocalFile local;
  if (!out || !local.Open(run.GameFolder(), entry.Path, patch.local,
                          PartPath(run.GameFolder(), run.Fetch.Current, ".base")))
    return false;
  run.Fetch.OutputPath = entry.Path;
  ShowDownloading(run, entry.Path, patch.size);
  run.Report.Publish();

  const CurlHandle handle(curl_easy_init());
  if (!handle) return false;
  const std::string url = ServerUrl(run.Settings.ServerAddress, PatchName(entry.Hash, patch.from));
  SetupDownloadTransfer(handle.get(), run, url);
  // An error's page is not the patch: no patch means the copy, without a word.
  curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  PatchReceiver receiver(run, patch, local, out);
  run.Fetch.Parallel = &receiver;
  const CURLcode result = curl_easy_perform(handle.get());
  run.Fetch.Parallel = nullptr;
  RethrowCallbackError(run);
  bool rebuilt = result == CURLE_OK && receiver.Finish() &&
                 receiver.Produced() == static_cast<size_t>(patch.plainSize);
  run.Fetch.Writer.DigestMapped(receiver.Produced());
  rebuilt = run.Fetch.Writer.EndMapped() && rebuilt;
  Digest digest{};
  run.Fetch.Writer.Finish(digest);
  // A local file changed while the patch was applied is not the base the check chose, on any
  // system (on Windows its view shows the change, on POSIX it does not): its copy is fetched.
  rebuilt = rebuilt && local.Unchanged();
  // The old file is let go before the new one takes its name.
  local.Release();
  return rebuilt && digest == entry.Hash &&
         run.Fetch.Writer.Commit(run.GameFolder(), run.Fetch.OutputPath);
}

// The entries the check gave a patch go first, each rebuilt from its local file; one whose patch
// fails joins `list`, to be fetched as its copy. `list` is then as the fetch of copies takes it:
// large entries first, the end marker last, the first entry's part open when bytes have arrived.
bool FetchPatchedFiles(FetchContext& run, FileList& list) {
  if (std::ranges::none_of(list, [](const File& entry) { return entry.Patched(); })) return true;
  FileList patched, copies;
  for (File& entry : list) (entry.Patched() ? patched : copies).push_back(std::move(entry));
  copies.pop_back();  // the end marker, which comes back after the entries whose patch failed
  list = std::move(copies);
  patched.push_back(File());
  FetchState& fetch = run.Fetch;
  fetch.DownloadList = &patched;
  run.Report.Display.Status = RunStatus::Downloading;
  run.Report.Display.SizeVisible = true;
  run.Report.Display.SpeedVisible = true;
  for (fetch.Current = 0; fetch.Current + 1 < patched.size(); ++fetch.Current) {
    const uint64_t received_before = fetch.Received;
    if (PatchCurrentEntry(run)) continue;
    CloseOutput(run);
    File& entry = patched[fetch.Current];
    // Its copy is fetched instead: counted in place of what did not arrive of the patch.
    fetch.Expected += static_cast<uint64_t>(entry.Size) + (fetch.Received - received_before) -
                      static_cast<uint64_t>(entry.Patch->size);
    run.Report.Display.TotalMax = static_cast<int64_t>(fetch.Expected);
    entry.Patch.reset();
    list.push_back(std::move(entry));
  }
  list.push_back(File());
  MoveBigEntriesFirst(list);
  fetch.DownloadList = &list;
  fetch.Current = 0;
  if (list.size() > 1 && fetch.Received > 0 && !OpenFirstTarget(run))
    return Fail(run, CurrentPath(run));
  return true;
}

}  // namespace

void CreateFolders(const FileList& list, const std::string& gameFolder, RunObserver& observer) {
  std::set<String> folders;  // ordered by character codes: parents before their children
  for (const auto& entry : list) {
    const String& path = entry.Path;
    for (size_t pos = path.find('\\'); pos != String::npos; pos = path.find('\\', pos + 1)) {
      folders.insert(path.substr(0, pos));
    }
  }
  for (const auto& folder : folders) {
    // A folder behind a link that leads out of the game folder is not made; the entries in it
    // report that link when they are written.
    if (!MakeListedFolder(gameFolder, folder) && errno != EXDEV) {
      observer.ShowMessage({folder, platform::LastErrorText(), platform::MessageIcon::None});
    }
  }
}

std::string CompressList(std::string_view names) {
  std::string out(static_cast<size_t>(static_cast<double>(names.size()) * 1.01 + 1) + 600, '\0');
  auto length = static_cast<unsigned>(out.size());
  const int result = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(names.data()),
                                              static_cast<unsigned>(names.size()), 9, 0, 0);
  if (result != BZ_OK) std::abort();
  out.resize(length);
  return out;
}

std::string BatchRequestBody(std::string_view names) {
  return "files=" + PercentEncode(CompressList(names));
}

bool FetchChangedFiles(FetchContext& run, FileList& list) {
  CreateFolders(list, run.GameFolder(), run.Report.Observer);
  if (list.empty()) {
    RemoveHeld(run.GameFolder());
    run.Report.SetStatus(RunStatus::UpToDate);
    run.Report.Publish();
    return true;
  }
  EnsureGameFolder(run);
  run.Report.SetTaskbarState(TaskbarState::Normal);

  run.Fetch.DownloadList = &list;
  run.Fetch.Current = 0;
  run.Fetch.Received = 0;
  run.Fetch.Resumed = 0;
  run.Fetch.DigestMismatch = false;
  run.Report.Display.TotalPosition = 0;
  run.Report.Display.TotalMax = static_cast<int64_t>(run.Fetch.Expected);
  run.Report.Publish();
  run.Transfer.Mark = platform::CounterNow();

  const bool fetched = FetchPatchedFiles(run, list) && FetchSingleFiles(run) && FetchBatches(run);
  CloseOutput(run);
  RemoveParts(run.GameFolder());
  if (!fetched) return false;
  // Every file arrived, but one of them was not what the list says: it must be fetched again.
  if (run.Fetch.DigestMismatch) {
    run.Report.SetStatus(RunStatus::Failed);
    run.Report.Publish();
    return false;
  }
  RemoveHeld(run.GameFolder());
  run.Report.SetStatus(RunStatus::DownloadComplete);
  run.Report.Publish();
  return true;
}

}  // namespace engine
