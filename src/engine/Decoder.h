// Every downloaded byte passes here on its way to the run's entry writer: bzip2 decoding, the MD5
// digest and the write to the file, in one pass while the reply arrives. One reply may carry
// several streams back to back; at each stream end the finished file is closed and verified and the
// next entry's file is opened.
#pragma once

#include <cstddef>
#include <string>

#include "engine/EntryWriter.h"
#include "engine/File.h"
#include "engine/RunObserver.h"

namespace engine {

struct FetchContext;

// LastDecodeResult of a stream stopped for taking too much data.
constexpr int kStreamOverrun = -100;
// LastDecodeResult of a stream stopped for decoding to more than its entry's plain size: the entry
// has failed like a digest mismatch and the next one is open; the transfer stopped, so the entries
// after it come in a request of their own.
constexpr int kPlainOverrun = -101;

// libcurl write callback of every download; size * count when the piece was handled, 0 to abort.
// A reply that turns the request away (run.Fetch.MayBeTurnedAway) is not decoded: it stops.
size_t OnDownloadData(char* data, size_t size, size_t count, void* run);

// An HTTP status by which a server says it has no room for one more request now: 429, 503.
bool ServerBusy(long status);

// MD5 of the local file at `path`, a file-system path taken as it is (a list path goes through
// platform::ToSystemPath first), beneath `folder` (with a trailing "/") when one is given. False,
// after a message box naming `path` shown by `observer`, when the file cannot be opened.
bool FileDigest(const String& path, Digest& digest, RunObserver& observer,
                const std::string& folder = std::string());

// MD5 of what the open file `fd` holds from its current position on.
void DigestOf(int fd, Digest& digest);

// Removes the part being written, if any, and ends its decoder; the target stays as it was.
void CloseOutput(FetchContext& run);

// --- the steps of the sequential decoder, also used by the parallel one ---

// The file a fetch or self copy starts with: the launcher's own name gets ".new".
String FirstTargetName(const String& path);
// The status and file bar of an entry whose download, `size` bytes, begins (not yet published),
// when its request is the one shown.
void ShowDownloading(FetchContext& run, const String& path, int64_t size);
// Opens the first entry's file at the first piece of a request of a fetch, or of the self copy;
// false after its message.
bool OpenFirstTarget(FetchContext& run);
// Decodes `data` from `offset` on into the open entry (and the ones after it), then runs the
// progress step for the whole piece. size when handled, 0 to abort, as the write callback.
size_t DecodePieceFrom(FetchContext& run, char* data, size_t n, size_t offset);
// The current entry's stream has ended with `digest`: its part takes the target's place when the
// digest matches and is removed when not; then the next entry's part is opened. False after a
// message when the part cannot take its place or the next one cannot be opened. The entry is in
// run.Fetch.Writer: a decoder that wrote it elsewhere hands its finished writer over first.
bool CompleteEntry(FetchContext& run, const Digest& digest);
// Opens the current entry's part again, empty, for the same target; false after its message.
bool ReopenCurrentEntry(FetchContext& run);

// --- a large file's held bytes (HeldDownload) ---

enum class HeldFeed {
  Nothing,    // none are held
  Fed,        // all went to the writer; the request asks for the rest
  Completed,  // they were the whole stream: the entry is done, nothing to request
  Unusable,   // damaged, or not this copy: removed; the entry starts from zero
  Failed,     // the part could not be written or opened, after its message
};
// Feeds what run.Fetch.Held holds of the current entry to its fresh writer, decoding and
// digesting it as if it arrived, before the request.
HeldFeed FeedHeld(FetchContext& run);
// The first piece of a large file's body has come: a 206 continues what was fed, a 200 starts the
// entry (and its held copy) from zero. False when the transfer must stop.
bool BeginLargeFileBody(FetchContext& run);

}  // namespace engine
