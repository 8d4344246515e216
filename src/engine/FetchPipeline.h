// Requests of a fetch kept in flight together on one libcurl multi handle: up to a set number at
// once, over connections that stay open from one request to the next (one multiplexed HTTP/2
// connection where the server speaks it). Every callback of every request runs on the thread that
// runs the pipeline, so the run's report and counters need no lock; each request's decoders may
// still use every core.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/ReplyDecoder.h"
#include "engine/RunState.h"

namespace engine {

// One request of a fetch: its entries, its own state (cursor, writer, decoder, held copy) and
// the transfers it takes, one at a time, to bring them.
class FetchRequest {
 public:
  enum class Outcome {
    Done,    // its entries are complete (some may have failed their digest, as counted)
    Again,   // it has another transfer to run for the entries left
    Failed,  // the fetch fails; FailureText() says why
  };

  FetchRequest(FetchContext& run, size_t partBase);
  virtual ~FetchRequest() = default;
  FetchRequest(const FetchRequest&) = delete;
  FetchRequest& operator=(const FetchRequest&) = delete;

  // Sets up its next transfer on `handle`, a fresh easy handle; false when the request came to an
  // end without one (Ended() is then not called: Outcome() says how it ended).
  virtual bool Start(CURL* handle) = 0;
  // Its transfer ended with `result`.
  virtual Outcome Ended(CURL* handle, CURLcode result) = 0;
  // How a request that Start() ended went.
  virtual Outcome Settled() const { return Outcome::Done; }
  // Stopped before its end (another request failed): what it writes goes, what it holds stays.
  virtual void Stop();
  // Whether the server turned its transfer away, `result` on `handle`, before any of the reply
  // was taken: too busy (429, 503), or a connection refused or dropped before the reply began.
  bool TurnedAway(CURL* handle, CURLcode result, uint64_t receivedBefore) const;
  // Made ready to start the same transfer again, later, as if it had not run.
  void PutBack();
  // The message of a failed request.
  const String& FailureText() const { return failure_; }
  // The compressed size of the entry it is bringing now; 0 when none.
  int64_t CurrentSize() const;

  FetchState& State() { return state_; }
  FetchContext& Context() { return context_; }

 protected:
  Outcome Fail(const String& text) {
    failure_ = text;
    return Outcome::Failed;
  }
  // The transfer about to start asks for `url`; its reply goes to `decoder` (every core) when
  // there is one, else to the sequential decoder.
  void Expect(const std::string& url, std::unique_ptr<ReplyDecoder> decoder);
  // Ends a transfer as every request does: reports a problem, ends the reply decoder (a reply that
  // aborted it failed the transfer there) and raises again an error raised in a callback.
  CURLcode EndTransfer(CURL* handle, CURLcode result);
  String CurrentPath() const;

  FileList entries_;

 private:
  FetchState state_;
  FetchContext context_;
  std::string url_;
  std::unique_ptr<ReplyDecoder> decoder_;
  String failure_;
};

class FetchPipeline {
 public:
  // `connections`: at most this many requests in flight, and connections to the server.
  FetchPipeline(FetchContext& run, int connections);
  ~FetchPipeline();
  FetchPipeline(const FetchPipeline&) = delete;
  FetchPipeline& operator=(const FetchPipeline&) = delete;

  void Add(std::unique_ptr<FetchRequest> request);
  // Runs every request to its end. False after the first one that failed: the others were
  // stopped, and its FailureText() is in `failure`.
  bool Run(String& failure);

 private:
  struct InFlight {
    std::unique_ptr<FetchRequest> request;
    CurlHandle handle;
    uint64_t receivedBefore;  // the request's Received when the transfer started
  };

  // Starts queued requests while there is room; false when one failed on starting.
  bool StartWaiting(String& failure);
  // Starts the request's next transfer; false, with its text in `failure`, when it failed
  // before one could start.
  bool Launch(std::unique_ptr<FetchRequest> request, String& failure);
  // Handles a finished transfer; false when its request failed.
  bool Finished(CURL* handle, CURLcode result, String& failure);
  void StopAll();
  // The request whose entry is the largest in flight is the one the status line shows.
  void ChooseShown();

  FetchContext& run_;
  // Lowered when the server turns a request away: it takes no more at once.
  size_t connections_;
  CURLM* multi_;
  std::deque<std::unique_ptr<FetchRequest>> waiting_;
  std::vector<InFlight> flying_;
  FetchRequest* shown_ = nullptr;
};

}  // namespace engine
