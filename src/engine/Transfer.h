// HTTP transfers: how each kind is set up, the file-list callbacks, and the figures every
// transfer shows.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/DownloadSettings.h"
#include "platform/String.h"

namespace engine {

struct FetchContext;
struct ListContext;
struct TransferContext;
using platform::String;

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// An easy handle and its owner: cleaned up on every way out of the scope that holds it.
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Options common to every transfer: the settings' TLS switches and stall limit, the connect
// time-out, and `errorText` (CURL_ERROR_SIZE bytes) for what went wrong.
void SetCommonOptions(CURL* handle, const DownloadSettings& settings, char* errorText);
// Tells settings.TransferProblem when the transfer `handle` of `url` has just run failed
// (`result`, with libcurl's `errorText`) or was answered with an HTTP error status.
void ReportTransferProblem(const DownloadSettings& settings, CURL* handle, CURLcode result,
                           const std::string& url, const char* errorText);
// The file-list transfer of `url` on the shared handle: at most kMaxListBytes, announced or
// received, within the run's list deadline.
void SetupListTransfer(CURL* handle, ListContext& run, const std::string& url);
// A signature is 64 bytes; a reply beyond this is not one, and is not read further.
constexpr size_t kMaxSignatureBytes = 512;

// The body of the list's signature (or of another small document), as far as it was read.
struct SignatureReply {
  std::string bytes;
  bool tooLarge = false;  // the reply went on beyond `limit`
  size_t limit = kMaxSignatureBytes;
};

// The signature transfer on the shared handle, bounded like the list's; its body stops at
// reply.limit.
void SetupSignatureTransfer(CURL* handle, TransferContext& run, const std::string& url,
                            SignatureReply& reply);
// A download of `url` whose body goes to the decoder (self copy, single file, batch, patch); its
// reply's status and validators are read into run.Fetch.Reply (a large file's held copy goes by
// them).
void SetupDownloadTransfer(CURL* handle, FetchContext& run, const std::string& url);
size_t OnDownloadHeader(char* data, size_t size, size_t count, void* run);

// True when the header line's name is `name` in any letter case: HTTP/2 sends names in lower case.
bool HeaderNamed(std::string_view line, std::string_view name);

// `list` is the run's ListContext.
size_t OnListHeader(char* data, size_t size, size_t count, void* list);
size_t OnListData(char* data, size_t size, size_t count, void* list);
size_t OnSignatureData(char* data, size_t size, size_t count, void* reply);

// "1.2 MB of 1.2 MB" while the list arrives.
String ListSizeText(uint64_t received, int64_t expected);
// "12 MB of 345 MB (3%)" while files arrive.
String DownloadSizeText(uint64_t received, uint64_t expected);
// "999 B/s", "1 KB/s", "2.5 MB/s".
String SpeedText(double bytesPerSecond);

// The progress step after a piece of a download has been decoded: counters, texts, publish.
void DownloadProgressStep(FetchContext& run, size_t pieceSize, uint64_t decoderInput);
// Counts `n` more compressed bytes received by the request and by the run, shown at the next step.
void CountReceived(FetchContext& run, uint64_t n);
// Sets the request's received count back to `received`, and the run's by as much, for pieces that
// are about to be decoded again.
void RewindReceived(FetchContext& run, uint64_t received);

}  // namespace engine
