// HTTP transfers: how each kind is set up, the file-list callbacks, and the figures every
// transfer shows.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

#include "platform/String.h"

namespace engine {

class TDownloaderThread;
using platform::String;

// Options common to every transfer: TLS switches, connect time-out, stall limit, error text.
void SetCommonOptions(CURL* handle, TDownloaderThread& run);
// Tells Settings.TransferProblem when the transfer `handle` has just run failed (`result`) or
// was answered with an HTTP error status.
void ReportTransferProblem(TDownloaderThread& run, CURL* handle, CURLcode result);
// The file-list transfer on the shared handle.
void SetupListTransfer(CURL* handle, TDownloaderThread& run);
// A download whose body goes to the decoder (self copy, single file, batch).
void SetupDownloadTransfer(CURL* handle, TDownloaderThread& run);

size_t OnListHeader(char* data, size_t size, size_t count, void* run);
size_t OnListData(char* data, size_t size, size_t count, void* run);

// "1.2 MB of 1.2 MB" while the list arrives.
String ListSizeText(uint64_t received, int64_t expected);
// "12 MB of 345 MB (3%)" while files arrive.
String DownloadSizeText(uint64_t received, uint64_t expected);
// "999 B/s", "1 KB/s", "2.5 MB/s".
String SpeedText(double bytesPerSecond);

// The progress step after a piece of a download has been decoded: counters, texts, publish.
void DownloadProgressStep(TDownloaderThread& run, size_t pieceSize, uint64_t decoderInput);
// Sets the received count back to `received`, for pieces that are about to be decoded again.
void RewindReceived(TDownloaderThread& run, uint64_t received);

}  // namespace engine
