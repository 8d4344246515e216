#include "engine/Decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/DownloaderThread.h"
#include "engine/ReplyDecoder.h"
#include "engine/StatusText.h"
#include "engine/Transfer.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace engine {

namespace {

constexpr size_t kBufferSize = 65536;

// A fresh decoder for the next stream; the input still waiting in the piece stays.
bool StartDecoder(TDownloaderThread& run) {
  bz_stream& s = run.DecodeStream;
  char* next_in = s.next_in;
  const unsigned avail_in = s.avail_in;
  s = bz_stream{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  s.next_in = next_in;
  s.avail_in = avail_in;
  run.DecoderOpen = true;
  return true;
}

String PieceText(const char* data, size_t n) {
  return String::fromLocal8Bit(data, static_cast<qsizetype>(n));
}

uint64_t StreamInput(const bz_stream& s) {
  return (static_cast<uint64_t>(s.total_in_hi32) << 32) | s.total_in_lo32;
}

// The bound on the compressed bytes the entry's stream may take.
uint64_t StreamBound(const File& entry) {
  if (entry.Size <= 0) return kUnlistedStreamCap;
  return static_cast<uint64_t>(entry.Size) + kStreamOverrunMargin;
}

void ShowLinkLeadingOut(const String& link, const String& path) {
  platform::MessageBox(QStringLiteral("The folder \"%1\" is a link that leads outside the game "
                                      "folder, so \"%2\" is not written there.")
                           .arg(link, path),
                       QStringLiteral("Link outside the game folder"),
                       platform::MessageIcon::Error);
}

// Opens the part file of the current entry, whose target is `target`, once that target can take
// it. False with errno set; `link` names a folder link that leads out of the game folder.
bool OpenOutput(TDownloaderThread& run, const String& target, String& link) {
  run.Output.Discard();
  if (!TargetWritable(target, link)) return false;
  run.OutputPath = target;
  return run.Output.Create(PartPath(run, run.Current, ".part"));
}

// Starts the digest and decoder of the entry whose file has just been opened.
void BeginEntry(TDownloaderThread& run) {
  EVP_DigestInit_ex(run.DigestContext, EVP_md5(), nullptr);
  if (!StartDecoder(run)) std::abort();
}

void EndDecoder(TDownloaderThread& run) {
  if (run.DecoderOpen) BZ2_bzDecompressEnd(&run.DecodeStream);
  run.DecoderOpen = false;
}

void ShowEntry(TDownloaderThread& run, const File& entry) {
  run.Display.StatusText = WithParameter(run.CatalogText(4), entry.Path);
  run.Display.FilePosition = 0;
  run.Display.FileMax = entry.Size;
}

bool WriteOutput(TDownloaderThread& run, const char* bytes, size_t k) {
  EVP_DigestUpdate(run.DigestContext, bytes, k);
  size_t written = 0;
  if (run.Output.Write(bytes, k, &written)) return true;
  const String error = platform::LastErrorText();
  platform::MessageBox(
      QStringLiteral("n = %1, sizeof(buffer) - strm.avail_out = %2").arg(written).arg(k), error,
      platform::MessageIcon::Error);
  return false;
}

// The entry's stream has ended: close and verify it, and open the next entry's file.
bool FinishEntry(TDownloaderThread& run) {
  Digest digest{};
  unsigned length = 0;
  EVP_DigestFinal_ex(run.DigestContext, digest.data(), &length);
  return CompleteEntry(run, digest);
}

}  // namespace

bool OpenFirstTarget(TDownloaderThread& run) {
  CloseOutput(run);  // a first reply that was not bzip2 may have left the file open
  const File& entry = run.CurrentEntry();
  String link;
  if (!OpenOutput(run, FirstTargetName(entry.Path), link)) {
    if (!link.isEmpty()) {
      ShowLinkLeadingOut(link, entry.Path);
    } else {
      platform::MessageBox(run.CatalogText(16), platform::LastErrorText(),
                           platform::MessageIcon::Error);
    }
    return false;
  }
  BeginEntry(run);
  run.Display.StatusTag = -4;
  run.Display.SizeVisible = true;
  run.Display.SpeedVisible = true;
  ShowEntry(run, entry);
  run.Display.SpeedText = String();
  run.Publish();
  run.ReceivedAtMark = 0;
  return true;
}

bool CompleteEntry(TDownloaderThread& run, const Digest& digest) {
  EndDecoder(run);
  const File& done = run.CurrentEntry();
  if (digest != done.Hash) {
    // Bytes that are not what the list says never reach the game folder.
    run.Output.Discard();
    run.DigestMismatch = true;
    platform::MessageBox(QStringLiteral("Hashes mismatch!"), done.Path,
                         platform::MessageIcon::Error);
  } else if (!run.Output.Commit(run.OutputPath)) {
    platform::MessageBox(run.OutputPath, platform::LastErrorText(), platform::MessageIcon::None);
    return false;
  }
  FileList& list = *run.DownloadList;
  do {
    ++run.Current;
  } while (run.Current < list.size() && list[run.Current].Size == 0 &&
           !list[run.Current].Path.isEmpty());
  if (run.Current >= list.size() || list[run.Current].Size == 0) return true;

  const File& next = list[run.Current];
  String link;
  if (!OpenOutput(run, next.Path, link)) {
    if (!link.isEmpty()) {
      ShowLinkLeadingOut(link, next.Path);
    } else {
      platform::MessageBox(next.Path, platform::LastErrorText(), platform::MessageIcon::None);
    }
    return false;
  }
  BeginEntry(run);
  ShowEntry(run, next);
  return true;
}

size_t DecodePieceFrom(TDownloaderThread& run, char* data, size_t n, size_t offset) {
  char buffer[kBufferSize];
  bz_stream& s = run.DecodeStream;
  s.next_in = data + offset;
  s.avail_in = static_cast<unsigned>(n - offset);
  while (s.avail_in > 0) {
    s.next_out = buffer;
    s.avail_out = kBufferSize;
    const unsigned in_before = s.avail_in;
    run.LastDecodeResult = run.DecoderOpen ? BZ2_bzDecompress(&s) : BZ_SEQUENCE_ERROR;
    const size_t k = kBufferSize - s.avail_out;
    switch (run.LastDecodeResult) {
      case BZ_OK:
        if (!WriteOutput(run, buffer, k)) return 0;
        if (run.Current < run.DownloadList->size() &&
            StreamInput(s) > StreamBound(run.CurrentEntry())) {
          run.LastDecodeResult = kStreamOverrun;
          run.LastReply = QStringLiteral("More data than listed for ") + run.CurrentEntry().Path;
          return 0;
        }
        break;
      case BZ_STREAM_END:
        if (!WriteOutput(run, buffer, k) || !FinishEntry(run)) return 0;
        break;
      case BZ_DATA_ERROR_MAGIC: {
        EndDecoder(run);
        run.LastReply = PieceText(data, n);
        if (!StartDecoder(run)) throw platform::Exception(QStringLiteral("309"));
        run.Received += n - in_before;
        return 0;
      }
      default: {
        const int code = run.LastDecodeResult;
        CloseOutput(run);
        platform::MessageBox(PieceText(data, n), QStringLiteral("BZ_Error: %1").arg(code),
                             platform::MessageIcon::None);
        return 0;
      }
    }
  }
  DownloadProgressStep(run, n, StreamInput(s));
  return n;
}

size_t OnDownloadData(char* data, size_t size, size_t count, void* user) {
  auto& run = *static_cast<TDownloaderThread*>(user);
  try {
    const size_t n = size * count;
    if (run.Parallel) return run.Parallel->OnPiece(data, n);
    if (run.Received == 0 && !OpenFirstTarget(run)) return 0;
    return DecodePieceFrom(run, data, n, 0);
  } catch (...) {
    run.CallbackError = std::current_exception();
    return 0;
  }
}

String FirstTargetName(const String& path) {
  return path == platform::ExecutableName() ? path + QStringLiteral(".new") : path;
}

bool AtStreamStart(const TDownloaderThread& run) {
  return run.DecoderOpen && StreamInput(run.DecodeStream) == 0;
}

void CloseOutput(TDownloaderThread& run) {
  run.Output.Discard();
  EndDecoder(run);
}

bool FileDigest(const String& path, Digest& digest) {
  const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    platform::MessageBox(path, platform::LastErrorText(), platform::MessageIcon::None);
    return false;
  }
  DigestOf(fd, digest);
  ::close(fd);
  return true;
}

void DigestOf(int fd, Digest& digest) {
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buffer[kBufferSize];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // a read error ends the digest like the end of the file
    EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(n));
  }
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
}

}  // namespace engine
