/*
 * Configures libcurl handles for list, signature and file transfers, and turns arriving bytes into
 * stored data and displayed figures. Each setup function hands libcurl a run or reply object,
 * which the callbacks get back as their user pointer. A callback returns the byte count to go on,
 * or 0 to make libcurl stop the transfer. Speeds come from the counter values in run.Transfer, so
 * Mark has to be set before a transfer starts.
 */
#include "engine/Transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/Decoder.h"
#include "engine/RunState.h"
#include "platform/Counter.h"
#include "platform/Proxy.h"
#include "platform/Text.h"

namespace engine {

namespace {

// A long, because curl_easy_setopt is variadic and reads this option's value as one.
constexpr long kReceiveBufferBytes = 256 * 1024;

// Text beyond 127 characters is cut off, so this suits only short figures.
template <typename... Args>
String Printf(const char* format, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Seconds of counter time between the speed's mark and now; 0 when no time has passed.
double Seconds(const TransferState& t) {
  return static_cast<double>(t.Now - t.Mark) / static_cast<double>(t.Frequency);
}

}  // namespace

// The length test comes first so that the index of the colon is in range. The colon must follow
// the name directly: "Content-Length-X: 1" is not "Content-Length".
bool HeaderNamed(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
    // The casts matter because tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

void SetCommonOptions(CURL* handle, const DownloadSettings& settings, char* errorText) {
  // libcurl checks certificate and host name by default; these two settings can only switch the
  // checks off.
  if (settings.SkipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  if (settings.SkipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kMinimumBytesPerSecond);
  // Works together with the limit above: a transfer that stays below that speed for this many
  // seconds is ended.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.StallSeconds);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Larger pieces mean fewer publishes to the window per megabyte, which keeps its thread from
  // competing with the decoders.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // libcurl keeps this pointer and writes to it during the transfer, so the buffer must outlive
  // the handle's use of it.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  // Where the system keeps the user's proxy setting (Windows) the transfers take it; on Linux
  // libcurl reads its environment variables by itself.
  const std::string proxy =
      platform::SystemProxy(settings.ServerAddress.starts_with("https:") ? "https" : "http");
  // libcurl copies the string, so the local `proxy` may go away before the transfer runs.
  if (!proxy.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  // The system's certificate store decides which servers are trusted where libcurl can use one
  // with OpenSSL (Windows); elsewhere libcurl ignores this and keeps its CA bundle.
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

void ReportTransferProblem(const DownloadSettings& settings, CURL* handle, CURLcode result,
                           const std::string& url, const char* errorText) {
  // A write callback that stopped the transfer has had its reason shown by the decoder.
  if (result == CURLE_WRITE_ERROR) result = CURLE_OK;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // A stopped write counts as CURLE_OK by now, so with status 200 it stays silent, while with
  // status 404 it is still reported as "HTTP 404".
  if (!settings.TransferProblem || (result == CURLE_OK && status < 400)) return;
  String problem;
  if (result != CURLE_OK) {
    // The buffer can be empty even after a failure; libcurl's general text for the code then
    // stands in.
    problem = platform::ValidUtf8(*errorText ? errorText : curl_easy_strerror(result));
    if (status >= 400) problem += platform::Format(" (HTTP %1)", status);
  } else {
    problem = platform::Format("HTTP %1", status);
  }
  char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address);
  // After redirects this is the last address requested, which may differ from `url`.
  settings.TransferProblem(address ? address : url, problem);
}

void SetupListTransfer(CURL* handle, ListContext& run, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnListData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnListHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &run);
  SetCommonOptions(handle, run.Settings, run.Transfer.TransferErrorText);
  // Bounds the whole transfer, so a server that sends just fast enough to pass the stall limit
  // cannot hold it open.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, run.Settings.ListDeadlineSeconds);
}

void SetupSignatureTransfer(CURL* handle, TransferContext& run, const std::string& url,
                            SignatureReply& reply) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnSignatureData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  SetCommonOptions(handle, run.Settings, run.Transfer.TransferErrorText);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, run.Settings.ListDeadlineSeconds);
}

void SetupDownloadTransfer(CURL* handle, FetchContext& run, const std::string& url) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnDownloadData);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &run);
  // Clears what an earlier request's headers left, so that they are not taken for this reply's.
  run.Fetch.Reply = HeldReply();
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnDownloadHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &run);
  SetCommonOptions(handle, run.Settings, run.Fetch.ErrorText);
}

size_t OnDownloadHeader(char* data, size_t size, size_t count, void* user) {
  auto& run = *static_cast<FetchContext*>(user);
  const size_t n = size * count;
  ReadHeldReplyHeader(std::string_view(data, n), run.Fetch.Reply);
  return n;
}

size_t OnListHeader(char* data, size_t size, size_t count, void* user) {
  auto& run = *static_cast<ListContext*>(user);
  const size_t n = size * count;
  // libcurl's header data has no terminating NUL, which sscanf below needs; the copy supplies it.
  const std::string line(data, n);
  if (!HeaderNamed(line, "Content-Length")) return n;
  try {
    long long length = 0;
    std::sscanf(line.c_str() + line.find(':') + 1, "%lld", &length);
    // A list announced beyond the limit is refused before any of it arrives.
    if (length > 0 && static_cast<uint64_t>(length) > kMaxListBytes) {
      run.List.ListTooLarge = true;
      return 0;
    }
    run.Report.Display.FilePosition = 0;
    run.Report.Display.FileMax = length;
    run.Report.Display.TotalPosition = 0;
    run.Report.Display.TotalMax = length;
    run.Report.Publish();
  } catch (...) {
    // An exception must not pass through libcurl's C code, so it is kept here for the caller to
    // rethrow after the transfer.
    run.Transfer.CallbackError = std::current_exception();
    return 0;
  }
  return n;
}

size_t OnListData(char* data, size_t size, size_t count, void* user) {
  auto& run = *static_cast<ListContext*>(user);
  const size_t n = size * count;
  // Tested before writing, so the body never grows past the limit. The header check alone is not
  // enough, because a reply may come without a Content-Length.
  if (static_cast<uint64_t>(run.List.ListBody->Size()) + n > kMaxListBytes) {
    run.List.ListTooLarge = true;
    return 0;
  }
  try {
    run.List.ListBody->Write(data, n);
    const auto received = static_cast<uint64_t>(run.List.ListBody->Size());
    run.Report.Display.SizeText = ListSizeText(received, run.Report.Display.ShownTotalMax());
    run.Report.Display.FilePosition = static_cast<int64_t>(received);
    run.Report.Display.TotalPosition = static_cast<int64_t>(received);
    run.Transfer.Now = platform::CounterNow();
    // Before any counter time has passed there is no speed to show yet.
    if (run.Transfer.Now > run.Transfer.Mark) {
      // Mark is not moved while the list arrives, so this is the average speed since the mark,
      // unlike the renewed window in DownloadProgressStep.
      run.Report.Display.SpeedText =
          SpeedText(static_cast<double>(received) / Seconds(run.Transfer));
    }
    run.Report.Publish();
  } catch (...) {
    run.Transfer.CallbackError = std::current_exception();
    return 0;
  }
  return n;
}

size_t OnSignatureData(char* data, size_t size, size_t count, void* user) {
  auto& reply = *static_cast<SignatureReply*>(user);
  const size_t n = size * count;
  // A body of exactly `limit` bytes is accepted. The piece that would pass the limit is dropped
  // whole: with 500 bytes held and a limit of 512, 12 more are added but 13 are not.
  if (reply.bytes.size() + n > reply.limit) {
    reply.tooLarge = true;
    return 0;
  }
  reply.bytes.append(data, n);
  return n;
}

String ListSizeText(uint64_t received, int64_t expected) {
  return Printf("%.1lf MB of %.1f MB", static_cast<double>(received) * 1e-6,
                static_cast<double>(expected) * 1e-6);
}

// Each figure picks its unit by itself, and the percentage is rounded down: 500,000,000 of
// 2,500,000,000 bytes gives "500 MB of 2.5 GB (20%)".
String DownloadSizeText(uint64_t received, uint64_t expected) {
  String text;
  if (received <= 1'000'000'000) {
    text = Printf("%.0lf MB of ", static_cast<double>(received) * 1e-6);
  } else {
    text = Printf("%.1lf GB of ", static_cast<double>(received) * 1e-9);
  }
  if (expected <= 1'000'000'000) {
    text += Printf("%.0lf MB", static_cast<double>(expected) * 1e-6);
  } else {
    text += Printf("%.1lf GB", static_cast<double>(expected) * 1e-9);
  }
  // Nothing expected (a self copy listed with size 0): whatever arrives is all of it.
  const uint64_t percent = expected == 0 ? 100 : received * 100 / expected;
  return text + Printf(" (%u%%)", static_cast<unsigned>(percent));
}

// The unit is chosen before rounding, so 999,999 gives "1000 KB/s" and 1,000,000 gives "1.0 MB/s".
String SpeedText(double s) {
  if (s < 1000) return Printf("%.0f B/s", s);
  if (s < 1'000'000) return Printf("%.0f KB/s", s * 0.001);
  return Printf("%.1f MB/s", s * 1e-6);
}

// The request's count and the run's move together; RewindReceived relies on this when it takes
// bytes back from both.
void CountReceived(FetchContext& run, uint64_t n) {
  run.Fetch.Received += n;
  run.Progress().Received += n;
}

void DownloadProgressStep(FetchContext& run, size_t pieceSize, uint64_t decoderInput) {
  CountReceived(run, pieceSize);
  FetchProgress& progress = run.Progress();
  run.Report.Display.TotalPosition = static_cast<int64_t>(progress.Received);
  if (run.Fetch.Shown) run.Report.Display.FilePosition = static_cast<int64_t>(decoderInput);
  run.Report.Display.SizeText = DownloadSizeText(progress.Received, progress.Expected);
  run.Transfer.Now = platform::CounterNow();
  // Frequency is the number of ticks in a second, so the speed is renewed only after more than one
  // second. With 3,000,000 bytes in 1.5 seconds it shows "2.0 MB/s", and a new window starts from
  // here.
  if (run.Transfer.Now - run.Transfer.Mark > run.Transfer.Frequency) {
    const double speed =
        static_cast<double>(progress.Received - progress.ReceivedAtMark) / Seconds(run.Transfer);
    run.Report.Display.SpeedText = SpeedText(speed);
    run.Transfer.Mark = run.Transfer.Now;
    progress.ReceivedAtMark = progress.Received;
  }
  run.Report.Publish();
}

void RewindReceived(FetchContext& run, uint64_t received) {
  FetchProgress& progress = run.Progress();
  // The inner min keeps the subtraction from wrapping when `received` is above the current count;
  // nothing is dropped then. With 700 bytes in the request and 5000 in the run, going back to 200
  // drops 500 and leaves 200 and 4500.
  const uint64_t dropped = run.Fetch.Received - std::min(run.Fetch.Received, received);
  run.Fetch.Received -= dropped;
  progress.Received -= std::min(progress.Received, dropped);
  // The speed is measured from the mark on; it must not count bytes that are counted again.
  progress.ReceivedAtMark = std::min(progress.ReceivedAtMark, progress.Received);
}

}  // namespace engine
