#include "engine/Decoder.h"

#include <algorithm>
#include <vector>

#include "engine/ReplyDecoder.h"
#include "engine/RunState.h"
#include "engine/StatusText.h"
#include "engine/Transfer.h"
#include "platform/Counter.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace engine {

namespace {

constexpr size_t kBufferSize = 65536;

String PieceText(const char* data, size_t n) {
  return platform::ValidUtf8(std::string_view(data, n));
}

void ShowLinkLeadingOut(FetchContext& run, const String& link, const String& path) {
  run.Report.ShowMessage(platform::Format("The folder \"%1\" is a link that leads outside the game "
                                          "folder, so \"%2\" is not written there.",
                                          link, path),
                         std::string("Link outside the game folder"), platform::MessageIcon::Error);
}

// Opens the writer of the current entry, whose target is `target`, once that target can take it.
// False with errno set; `link` names a folder link that leads out of the game folder.
bool OpenOutput(FetchContext& run, const String& target, String& link) {
  run.Fetch.Writer.Discard();
  if (!TargetWritable(run.GameFolder(), target, link)) return false;
  run.Fetch.OutputPath = target;
  const File& entry = run.Fetch.CurrentEntry();
  return run.Fetch.Writer.Open(PartPath(run.GameFolder(), run.Fetch.PartIndex(), ".part"),
                               StreamBound(entry), PlainBound(entry));
}

void ShowEntry(FetchContext& run, const File& entry) {
  ShowDownloading(run, entry.Path, entry.Size);
}

void ShowWriteFailure(FetchContext& run) {
  const String error = platform::LastErrorText();
  run.Report.ShowMessage(
      platform::Format("n = %1, sizeof(buffer) - strm.avail_out = %2",
                       run.Fetch.Writer.LastWritten(), run.Fetch.Writer.LastProduced()),
      error, platform::MessageIcon::Error);
}

// A resumed entry whose stream went wrong (its held start was damaged): it is fetched whole
// instead, without a message. Stops the transfer.
size_t AbandonResume(FetchContext& run) {
  run.Fetch.ResumeFailed = true;
  run.Fetch.Writer.Discard();
  return 0;
}

// The entry's stream has ended: verify it, put it in place, and open the next entry's file.
bool FinishEntry(FetchContext& run) {
  Digest digest{};
  run.Fetch.Writer.Finish(digest);
  if (run.Fetch.HeldFed > 0 && digest != run.Fetch.CurrentEntry().Hash) {
    AbandonResume(run);
    return false;
  }
  return CompleteEntry(run, digest);
}

// Decodes the held bytes read from `fd` (`left` of them) into the current entry's writer.
HeldFeed DecodeHeld(FetchContext& run, int fd, uint64_t left) {
  std::vector<char> buffer(kBufferSize);
  while (left > 0) {
    const int64_t got = platform::os::ReadSome(
        fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, kBufferSize)));
    if (got <= 0) return HeldFeed::Unusable;
    left -= static_cast<uint64_t>(got);
    const char* next = buffer.data();
    size_t avail = static_cast<size_t>(got);
    while (avail > 0) {
      switch (run.Fetch.Writer.Decode(next, avail)) {
        case EntryWriter::Step::Decoded:
          break;
        case EntryWriter::Step::WriteFailed:
          ShowWriteFailure(run);
          return HeldFeed::Failed;
        case EntryWriter::Step::StreamEnded: {
          // Held bytes past the stream's end are not of this entry.
          if (avail > 0 || left > 0) return HeldFeed::Unusable;
          Digest digest{};
          run.Fetch.Writer.Finish(digest);
          if (digest != run.Fetch.CurrentEntry().Hash) return HeldFeed::Unusable;
          DownloadProgressStep(run, static_cast<size_t>(got), run.Fetch.Writer.StreamInput());
          return CompleteEntry(run, digest) ? HeldFeed::Completed : HeldFeed::Failed;
        }
        default:  // not bzip2, or more than the entry's stream may take
          return HeldFeed::Unusable;
      }
    }
    DownloadProgressStep(run, static_cast<size_t>(got), run.Fetch.Writer.StreamInput());
  }
  return HeldFeed::Fed;
}

}  // namespace

void ShowDownloading(FetchContext& run, const String& path, int64_t size) {
  if (!run.Fetch.Shown) return;
  run.Report.Display.StatusText =
      WithParameter(run.Report.CatalogText(static_cast<int>(RunStatus::Downloading)), path);
  run.Report.Display.FilePosition = 0;
  run.Report.Display.FileMax = size;
}

bool OpenFirstTarget(FetchContext& run) {
  CloseOutput(run);  // a first reply that was not bzip2 may have left the file open
  const File& entry = run.Fetch.CurrentEntry();
  String link;
  if (!OpenOutput(run, FirstTargetName(entry.Path), link)) {
    if (!link.empty()) {
      ShowLinkLeadingOut(run, link, entry.Path);
    } else if (run.Fetch.PartIndex() == 0) {
      run.Report.ShowMessage(run.Report.CatalogText(16), platform::LastErrorText(),
                             platform::MessageIcon::Error);
    } else {
      // The first entry of a later request, named as any entry after the first one is.
      run.Report.ShowMessage(entry.Path, platform::LastErrorText(), platform::MessageIcon::None);
    }
    return false;
  }
  run.Report.Display.Status = RunStatus::Downloading;
  run.Report.Display.SizeVisible = true;
  run.Report.Display.SpeedVisible = true;
  ShowEntry(run, entry);
  if (run.Progress().Received == 0) {
    run.Report.Display.SpeedText = String();
    run.Progress().ReceivedAtMark = 0;
  }
  run.Report.Publish();
  return true;
}

bool ReopenCurrentEntry(FetchContext& run) {
  String link;
  if (OpenOutput(run, run.Fetch.OutputPath, link)) return true;
  if (!link.empty()) {
    ShowLinkLeadingOut(run, link, run.Fetch.CurrentEntry().Path);
  } else {
    run.Report.ShowMessage(run.Fetch.OutputPath, platform::LastErrorText(),
                           platform::MessageIcon::None);
  }
  return false;
}

HeldFeed FeedHeld(FetchContext& run) {
  FetchState& fetch = run.Fetch;
  fetch.HeldFed = 0;
  fetch.ReceivedBeforeEntry = fetch.Received;
  const uint64_t held = fetch.Held.Bytes();
  if (held == 0) return HeldFeed::Nothing;
  if (fetch.Received == 0 && !OpenFirstTarget(run)) return HeldFeed::Failed;
  const int fd = fetch.Held.OpenHeld();
  const HeldFeed fed = fd < 0 ? HeldFeed::Unusable : DecodeHeld(run, fd, held);
  if (fd >= 0) platform::os::CloseFile(fd);
  switch (fed) {
    case HeldFeed::Fed:
      fetch.HeldFed = held;
      break;
    case HeldFeed::Completed:
      run.Progress().Resumed += held;
      fetch.Held.Drop();
      break;
    case HeldFeed::Unusable:
      // Damaged, or not this copy: the entry starts from zero.
      fetch.Held.Drop();
      RewindReceived(run, fetch.ReceivedBeforeEntry);
      if (!ReopenCurrentEntry(run)) return HeldFeed::Failed;
      break;
    default:
      break;
  }
  // The speed counts what arrives from now on.
  run.Progress().ReceivedAtMark = run.Progress().Received;
  run.Transfer.Mark = platform::CounterNow();
  return fed;
}

bool BeginLargeFileBody(FetchContext& run) {
  FetchState& fetch = run.Fetch;
  fetch.BodyStarted = true;
  const HeldReply& reply = fetch.Reply;
  const File& entry = fetch.CurrentEntry();
  const auto listed = static_cast<uint64_t>(entry.Size);
  if (fetch.HeldFed > 0 && reply.status == 206) {
    // Without room for the rest of the copy beside the file, it is not held any further: the
    // file must not lose its room to a copy kept for another run.
    if (!RoomBesidePart(run.GameFolder(), entry, listed - std::min(listed, fetch.HeldFed))) {
      fetch.Held.Drop();
      return true;
    }
    if (!fetch.Held.Continue(reply)) {
      AbandonResume(run);
      return false;
    }
    return true;
  }
  if (reply.status != 200) return true;  // an error's text: decoded (and refused) as ever
  if (fetch.HeldFed > 0) {
    // The whole copy after all (a server that ignores Range, or a copy that changed): what was
    // fed is counted and written again from its first byte.
    fetch.HeldFed = 0;
    RewindReceived(run, fetch.ReceivedBeforeEntry);
    if (fetch.Received > 0 && !ReopenCurrentEntry(run)) return false;
  }
  if (RoomBesidePart(run.GameFolder(), entry, listed)) {
    fetch.Held.StartOver(reply);
  } else {
    fetch.Held.Drop();
  }
  return true;
}

bool CompleteEntry(FetchContext& run, const Digest& digest) {
  const File& done = run.Fetch.CurrentEntry();
  if (digest != done.Hash || run.Fetch.Writer.Exceeded()) {
    // Bytes that are not what the list says never reach the game folder.
    run.Fetch.Writer.Discard();
    run.Progress().DigestMismatch = true;
    run.Report.ShowMessage(std::string("Hashes mismatch!"), done.Path,
                           platform::MessageIcon::Error);
  } else if (!run.Fetch.Writer.Commit(run.GameFolder(), run.Fetch.OutputPath)) {
    run.Report.ShowMessage(run.Fetch.OutputPath, platform::LastErrorText(),
                           platform::MessageIcon::None);
    return false;
  }
  FileList& list = *run.Fetch.DownloadList;
  do {
    ++run.Fetch.Current;
  } while (run.Fetch.Current < list.size() && list[run.Fetch.Current].Size == 0 &&
           !list[run.Fetch.Current].Path.empty());
  if (run.Fetch.Current >= list.size() || list[run.Fetch.Current].Size == 0) return true;

  const File& next = list[run.Fetch.Current];
  String link;
  if (!OpenOutput(run, next.Path, link)) {
    if (!link.empty()) {
      ShowLinkLeadingOut(run, link, next.Path);
    } else {
      run.Report.ShowMessage(next.Path, platform::LastErrorText(), platform::MessageIcon::None);
    }
    return false;
  }
  ShowEntry(run, next);
  return true;
}

size_t DecodePieceFrom(FetchContext& run, char* data, size_t n, size_t offset) {
  const char* next = data + offset;
  size_t avail = n - offset;
  while (avail > 0) {
    const size_t avail_before = avail;
    const EntryWriter::Step step = run.Fetch.Writer.Decode(next, avail);
    run.Fetch.LastDecodeResult = run.Fetch.Writer.DecodeResult();
    switch (step) {
      case EntryWriter::Step::Decoded:
        break;
      case EntryWriter::Step::WriteFailed:
        ShowWriteFailure(run);
        return 0;
      case EntryWriter::Step::Overrun:
        if (run.Fetch.HeldFed > 0) return AbandonResume(run);
        run.Fetch.LastDecodeResult = kStreamOverrun;
        run.Fetch.LastReply =
            std::string("More data than listed for ") + run.Fetch.CurrentEntry().Path;
        return 0;
      case EntryWriter::Step::StreamEnded:
        if (!FinishEntry(run)) return 0;
        break;
      case EntryWriter::Step::TooLong: {
        if (run.Fetch.HeldFed > 0) return AbandonResume(run);
        // Decoding the rest of the stream only to throw it away could take far longer than the
        // transfer: it stops here.
        Digest digest{};
        run.Fetch.Writer.Finish(digest);
        if (!CompleteEntry(run, digest)) return 0;
        run.Fetch.LastDecodeResult = kPlainOverrun;
        return 0;
      }
      case EntryWriter::Step::DataError:
        if (run.Fetch.HeldFed > 0) return AbandonResume(run);
        if (run.Fetch.LastDecodeResult == BZ_DATA_ERROR_MAGIC) {
          // Not bzip2 at all: the server's text. The entry may come again in a later reply.
          run.Fetch.LastReply = PieceText(data, n);
          if (!run.Fetch.Writer.RestartStream()) throw platform::Exception(std::string("309"));
          CountReceived(run, n - avail_before);
          return 0;
        }
        run.Fetch.Writer.Discard();
        run.Report.ShowMessage(PieceText(data, n),
                               platform::Format("BZ_Error: %1", run.Fetch.LastDecodeResult),
                               platform::MessageIcon::None);
        return 0;
    }
  }
  DownloadProgressStep(run, n, run.Fetch.Writer.StreamInput());
  return n;
}

size_t OnDownloadData(char* data, size_t size, size_t count, void* user) {
  auto& run = *static_cast<FetchContext*>(user);
  try {
    const size_t n = size * count;
    if (run.Fetch.MayBeTurnedAway && ServerBusy(run.Fetch.Reply.status)) {
      run.Fetch.TurnedAway = true;
      return 0;
    }
    if (run.Fetch.Holding && !run.Fetch.BodyStarted && !BeginLargeFileBody(run)) return 0;
    size_t taken;
    if (run.Fetch.Parallel) {
      taken = run.Fetch.Parallel->OnPiece(data, n);
    } else if (run.Fetch.Received == 0 && !OpenFirstTarget(run)) {
      taken = 0;
    } else {
      taken = DecodePieceFrom(run, data, n, 0);
    }
    if (run.Fetch.Holding && taken == n) run.Fetch.Held.Append(data, n);
    return taken;
  } catch (...) {
    run.Transfer.CallbackError = std::current_exception();
    return 0;
  }
}

bool ServerBusy(long status) {
  return status == 429 || status == 503;
}

String FirstTargetName(const String& path) {
  return path == platform::ExecutableName() ? path + std::string(".new") : path;
}

void CloseOutput(FetchContext& run) {
  run.Fetch.Writer.Discard();
}

bool FileDigest(const String& path, Digest& digest, RunObserver& observer,
                const std::string& folder) {
  const int fd = platform::os::OpenFileForReading(folder + path);
  if (fd < 0) {
    observer.ShowMessage({path, platform::LastErrorText(), platform::MessageIcon::None});
    return false;
  }
  DigestOf(fd, digest);
  platform::os::CloseFile(fd);
  return true;
}

void DigestOf(int fd, Digest& digest) {
  platform::os::AdviseSequentialRead(fd);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buffer[kBufferSize];
  for (;;) {
    const int64_t n = platform::os::ReadSome(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // a read error ends the digest like the end of the file
    EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n));
  }
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
}

}  // namespace engine
