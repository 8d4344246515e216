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
#include "engine/FetchPipeline.h"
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

// A large entry by a GET of its own: first what an earlier run held of it, then the rest with a
// range (or all of it); what arrives is held until the entry is done. Its blocks are decoded on
// every core unless held bytes went first: those continue in the sequential decoder.
class LargeFileRequest final : public FetchRequest {
 public:
  LargeFileRequest(FetchContext& run, const File& entry, size_t index, int workers)
      : FetchRequest(run, index), workers_(workers) {
    entries_ = {entry, File()};
    State().Held.Take(run.GameFolder(), entry, run.Settings.HeldLimit);
  }

  bool Start(CURL* handle) override {
    FetchState& fetch = State();
    fetch.ResumeFailed = false;
    fetch.LastDecodeResult = BZ_OK;
    // Held bytes are fed once; a transfer the server turned away starts again after them.
    if (!fed_) {
      fed_ = true;
      switch (FeedHeld(Context())) {
        case HeldFeed::Failed:
          settled_ = After(CURLE_WRITE_ERROR);
          return false;
        case HeldFeed::Completed:
          settled_ = After(CURLE_OK);
          return false;
        default:
          break;
      }
    }
    const std::string url = EntryAddress(Context().Settings.ServerAddress, entries_[0].Path);
    SetupDownloadTransfer(handle, Context(), url);
    std::unique_ptr<ReplyDecoder> blocks;
    if (fetch.HeldFed > 0) {
      range_ = std::to_string(fetch.HeldFed) + "-";
      curl_easy_setopt(handle, CURLOPT_RANGE, range_.c_str());
      // Only the copy the held bytes came from continues them; another one comes whole.
      const std::string validator = fetch.Held.Validator();
      if (!validator.empty()) {
        headers_.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
      }
    } else if (workers_ > 1 && !sequential_ && BlockDecoder::Usable(Context())) {
      blocks = std::make_unique<BlockDecoder>(Context(), workers_);
    }
    Expect(url, std::move(blocks));
    fetch.Holding = true;
    fetch.BodyStarted = false;
    return true;
  }

  Outcome Ended(CURL* handle, CURLcode result) override {
    FetchState& fetch = State();
    fetch.Holding = false;
    result = EndTransfer(handle, result);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Held bytes that reach beyond the copy's end are not of it.
    if (fetch.HeldFed > 0 && status == 416) fetch.ResumeFailed = true;
    // What was held did not lead to the listed file (or was lost while the block decoder still
    // needed it): the whole copy, as for a first fetch. Twice at most, once for each cause.
    if (fetch.ResumeFailed && restarts_ < 2) {
      ++restarts_;
      // Nothing was fed: the block decoder lost the held copy to a failed write. The sequential
      // decoder, which needs no copy, takes the entry and reports whatever fails again.
      if (fetch.HeldFed == 0) sequential_ = true;
      fetch.Held.Drop();
      fetch.HeldFed = 0;
      RewindReceived(Context(), fetch.ReceivedBeforeEntry);
      if (fetch.Received > 0 && !ReopenCurrentEntry(Context())) return Fail(CurrentPath());
      return Outcome::Again;
    }
    return After(result);
  }

  Outcome Settled() const override { return settled_; }

 private:
  // The entry's transfers are over with `result`.
  Outcome After(CURLcode result) {
    FetchState& fetch = State();
    const bool completed = fetch.Current != 0;
    if (completed) {
      Context().Progress().Resumed += fetch.HeldFed;
      fetch.Held.Drop();  // done with, whether it matched the list or not
    } else {
      fetch.Held.Close();  // kept for the next run
    }
    fetch.HeldFed = 0;
    // Failed like a digest mismatch; the fetch goes on.
    if (result != CURLE_OK && fetch.LastDecodeResult == kPlainOverrun && completed)
      return Outcome::Done;
    // A reply that ended without finishing the entry's stream has not fetched it.
    if (result != CURLE_OK || !completed) return Fail(entries_[0].Path);
    return Outcome::Done;
  }

  const int workers_;
  std::string range_;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_{nullptr,
                                                                       curl_slist_free_all};
  bool fed_ = false, sequential_ = false;
  int restarts_ = 0;
  Outcome settled_ = Outcome::Done;
};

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

// A run of small entries in one POST to download.php, their streams back to back in the reply,
// decoded on every core when the list allows it. A reply that stopped early is asked for again
// from the entry it stopped at, where that can lead anywhere.
class BatchRequest final : public FetchRequest {
 public:
  BatchRequest(FetchContext& run, FileList entries, size_t partBase, int workers)
      : FetchRequest(run, partBase),
        workers_(workers),
        url_(ServerUrl(run.Settings.ServerAddress, "download.php")) {
    entries_ = std::move(entries);
    entries_.push_back(File());
  }

  bool Start(CURL* handle) override {
    FetchState& fetch = State();
    std::string names;
    for (size_t i = fetch.Current; i + 1 < entries_.size(); ++i)
      names += WideToUtf8(entries_[i].Path) + ".bz2*";
    names.pop_back();
    fetch.RequestBody = BatchRequestBody(names);
    SetupDownloadTransfer(handle, Context(), url_);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, fetch.RequestBody.c_str());
    fetch.LastDecodeResult = BZ_OK;
    std::unique_ptr<ReplyDecoder> parallel;
    if (workers_ > 1 && ParallelDecoder::Usable(Context())) {
      const auto in_flight = static_cast<uint64_t>(std::max(Context().Settings.Connections, 1));
      parallel =
          std::make_unique<ParallelDecoder>(Context(), workers_, kDecodeLookaheadBytes / in_flight);
    }
    Expect(url_, std::move(parallel));
    return true;
  }

  Outcome Ended(CURL* handle, CURLcode result) override {
    result = EndTransfer(handle, result);
    const FetchState& fetch = State();
    const size_t end = entries_.size() - 1;
    // A reply that ended cleanly before every stream of its batch did has not fetched the rest.
    if (result == CURLE_OK && fetch.Current < end)
      return Fail(CurrentPath() + '\n' + Context().Report.CatalogText(17));
    if (result == CURLE_OK) return Outcome::Done;
    // An entry that decoded to more than its plain size failed like a digest mismatch; the
    // batch's entries after it are asked for again.
    if (fetch.LastDecodeResult == kPlainOverrun)
      return fetch.Current < end ? Outcome::Again : Outcome::Done;
    if (fetch.LastDecodeResult == BZ_DATA_ERROR_MAGIC && CurrentPath() != last_retried_) {
      last_retried_ = CurrentPath();
      return Outcome::Again;
    }
    return Fail(ReplyMessage(fetch.LastReply) + '\n' + Context().Report.CatalogText(17));
  }

 private:
  const int workers_;
  const std::string url_;
  String last_retried_;
};

// Cuts the entries from `first` on (the end marker excluded) into batches: each is sent once the
// running total of its sizes passes BatchLimit, or before one more name would pass what the
// server takes.
void AddBatches(FetchPipeline& pipeline, FetchContext& run, const FileList& list, size_t first,
                int workers) {
  const size_t end = list.size() - 1;
  std::string names;
  uint64_t total = 0;
  size_t start = first;
  for (size_t i = first; i < end; ++i) {
    total += static_cast<uint64_t>(list[i].Size);
    names += WideToUtf8(list[i].Path) + ".bz2*";
    const size_t count = i + 1 - start;
    if (total <= BatchLimit && i + 1 != end && ServerTakesOneMore(count, names, list[i + 1]))
      continue;
    pipeline.Add(
        std::make_unique<BatchRequest>(run,
                                       FileList(list.begin() + static_cast<ptrdiff_t>(start),
                                                list.begin() + static_cast<ptrdiff_t>(i + 1)),
                                       start, workers));
    names.clear();
    total = 0;
    start = i + 1;
  }
}

// Every copy the list still names: the large entries (first in the list) one request each, the
// rest in batches, as many in flight as the settings allow.
bool FetchCopies(FetchContext& run, const FileList& list) {
  if (list.size() <= 1) return true;
  const int workers = platform::LogicalProcessorCount();
  FetchPipeline pipeline(run, run.Settings.Connections);
  size_t first_small = 0;
  while (first_small + 1 < list.size() && list[first_small].Size > SingleFileLimit) {
    pipeline.Add(std::make_unique<LargeFileRequest>(run, list[first_small], first_small, workers));
    ++first_small;
  }
  AddBatches(pipeline, run, list, first_small, workers);
  String failure;
  return pipeline.Run(failure) || Fail(run, failure);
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
  char* out =
      run.Fetch.Writer.OpenMapped(PartPath(run.GameFolder(), run.Fetch.PartIndex(), ".patched"),
                                  static_cast<uint64_t>(patch.plainSize));
  MappedLocalFile local;
  if (!out || !local.Open(run.GameFolder(), entry.Path, patch.local,
                          PartPath(run.GameFolder(), run.Fetch.PartIndex(), ".base")))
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
// large entries first, the end marker last.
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
    FetchProgress& progress = run.Progress();
    const uint64_t received_before = progress.Received;
    if (PatchCurrentEntry(run)) continue;
    CloseOutput(run);
    File& entry = patched[fetch.Current];
    // Its copy is fetched instead: counted in place of what did not arrive of the patch.
    progress.Expected += static_cast<uint64_t>(entry.Size) + (progress.Received - received_before) -
                         static_cast<uint64_t>(entry.Patch->size);
    run.Report.Display.TotalMax = static_cast<int64_t>(progress.Expected);
    entry.Patch.reset();
    list.push_back(std::move(entry));
  }
  list.push_back(File());
  MoveBigEntriesFirst(list);
  fetch.DownloadList = nullptr;
  fetch.Current = 0;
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
  FetchProgress& progress = run.Progress();
  progress.Received = 0;
  progress.ReceivedAtMark = 0;
  progress.Resumed = 0;
  progress.DigestMismatch = false;
  run.Report.Display.TotalPosition = 0;
  run.Report.Display.TotalMax = static_cast<int64_t>(progress.Expected);
  run.Report.Publish();
  run.Transfer.Mark = platform::CounterNow();

  const bool fetched = FetchPatchedFiles(run, list) && FetchCopies(run, list);
  CloseOutput(run);
  RemoveParts(run.GameFolder());
  if (!fetched) return false;
  // Every file arrived, but one of them was not what the list says: it must be fetched again.
  if (progress.DigestMismatch) {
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
