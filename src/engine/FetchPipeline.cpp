/*
 * Drives queued requests through one libcurl multi handle on the calling thread. Run fills free
 * places from the queue, lets libcurl move data and hands each finished transfer to its request,
 * which ends, asks for another transfer or fails the whole run. Requests share the run's report
 * and transfer state but keep a fetch state of their own. A request the server turned away returns
 * to the head of the queue and lowers the number kept in flight.
 */
#include "engine/FetchPipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/Decoder.h"
#include "engine/Transfer.h"

namespace engine {

// context_ refers to state_, and state_ to entries_, which a derived class fills later; copying is
// disabled, so these references hold for the request's life.
FetchRequest::FetchRequest(FetchContext& run, size_t partBase)
    : context_{{run.Report, run.Settings, run.Transfer}, state_} {
  state_.DownloadList = &entries_;
  state_.PartBase = partBase;
  state_.Shown = false;
}

// The last entry is the end marker: with one real entry, Current 0 gives its size and Current 1
// gives 0.
int64_t FetchRequest::CurrentSize() const {
  return state_.Current + 1 < entries_.size() ? entries_[state_.Current].Size : 0;
}

String FetchRequest::CurrentPath() const {
  return state_.Current < entries_.size() ? entries_[state_.Current].Path : String();
}

void FetchRequest::Expect(const std::string& url, std::unique_ptr<ReplyDecoder> decoder) {
  url_ = url;
  decoder_ = std::move(decoder);
  // A borrowed pointer: decoder_ owns the object, so Parallel is cleared before decoder_ is reset.
  // Null selects the sequential decoder.
  state_.Parallel = decoder_.get();
}

CURLcode FetchRequest::EndTransfer(CURL* handle, CURLcode result) {
  ReportTransferProblem(context_.Settings, handle, result, url_, state_.ErrorText);
  state_.Parallel = nullptr;
  // Finish() runs even after a failed transfer, but it can only turn a success into a failure; an
  // earlier error keeps its code.
  if (decoder_ && !decoder_->Finish() && result == CURLE_OK) result = CURLE_WRITE_ERROR;
  decoder_.reset();
  // An exception must not cross libcurl's C code, so it was kept until here; the exchange clears
  // it so that it is raised once.
  if (context_.Transfer.CallbackError)
    std::rethrow_exception(std::exchange(context_.Transfer.CallbackError, nullptr));
  return result;
}

bool FetchRequest::TurnedAway(CURL* handle, CURLcode result, uint64_t receivedBefore) const {
  if (state_.TurnedAway) return true;
  if (state_.Received != receivedBefore) return false;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (ServerBusy(status)) return true;
  switch (result) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // Status 0 means no reply status was seen; a connection lost after a 200 is an ordinary
      // failure.
      return status == 0;
    default:
      return false;
  }
}

void FetchRequest::PutBack() {
  state_.Parallel = nullptr;
  decoder_.reset();
  state_.Holding = false;
  state_.TurnedAway = false;
  if (context_.Transfer.CallbackError)
    std::rethrow_exception(std::exchange(context_.Transfer.CallbackError, nullptr));
}

void FetchRequest::Stop() {
  state_.Parallel = nullptr;
  decoder_.reset();
  state_.Holding = false;
  CloseOutput(context_);
  state_.Held.Close();
}

FetchPipeline::FetchPipeline(FetchContext& run, int connections)
    : run_(run),
      connections_(static_cast<size_t>(std::max(connections, 1))),
      multi_(curl_multi_init()) {
  if (!multi_) return;
  const auto limit = static_cast<long>(connections_);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limit);
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, limit);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limit);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
}

FetchPipeline::~FetchPipeline() {
  StopAll();
  if (multi_) curl_multi_cleanup(multi_);
}

void FetchPipeline::Add(std::unique_ptr<FetchRequest> request) {
  waiting_.push_back(std::move(request));
}

bool FetchPipeline::Run(String& failure) {
  if (!multi_) {
    failure = waiting_.empty() ? String() : waiting_.front()->State().CurrentEntry().Path;
    return waiting_.empty();
  }
  for (;;) {
    if (!StartWaiting(failure)) {
      StopAll();
      return false;
    }
    // The limit is at least 1, so nothing in flight here means the queue is empty too.
    if (flying_.empty()) return true;
    ChooseShown();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Both values are copied out before the call, because removing the handle inside it
      // invalidates the message.
      if (!Finished(message->easy_handle, message->data.result, failure)) {
        StopAll();
        return false;
      }
    }
    if (running > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

bool FetchPipeline::StartWaiting(String& failure) {
  while (flying_.size() < connections_ && !waiting_.empty()) {
    std::unique_ptr<FetchRequest> request = std::move(waiting_.front());
    waiting_.pop_front();
    if (!Launch(std::move(request), failure)) return false;
  }
  return true;
}

bool FetchPipeline::Launch(std::unique_ptr<FetchRequest> request, String& failure) {
  CurlHandle handle(curl_easy_init());
  if (!handle) {
    failure = request->State().CurrentEntry().Path;
    return false;
  }
  if (!request->Start(handle.get())) {
    if (request->Settled() != FetchRequest::Outcome::Failed) return true;
    failure = request->FailureText();
    return false;
  }
  // Over TLS a second transfer waits for the first one's handshake to say whether its connection
  // multiplexes (HTTP/2) rather than open one of its own that it may not need. Plain HTTP is
  // HTTP/1.1 here, which never multiplexes: waiting would only hold it back until the first reply.
  if (run_.Settings.ServerAddress.starts_with("https:"))
    curl_easy_setopt(handle.get(), CURLOPT_PIPEWAIT, 1L);
  request->State().MayBeTurnedAway = !flying_.empty();
  curl_multi_add_handle(multi_, handle.get());
  // Read after Start(), so bytes that Start() itself counted are not mistaken for part of the
  // reply.
  const uint64_t received = request->State().Received;
  flying_.push_back({std::move(request), std::move(handle), received});
  return true;
}

bool FetchPipeline::Finished(CURL* handle, CURLcode result, String& failure) {
  const auto found = std::ranges::find_if(
      flying_, [handle](const InFlight& flight) { return flight.handle.get() == handle; });
  if (found == flying_.end()) return true;
  curl_multi_remove_handle(multi_, handle);
  // Moved out before the erase, since the request and its handle must outlive their slot in
  // flying_.
  InFlight done = std::move(*found);
  flying_.erase(found);
  if (shown_ == done.request.get()) shown_ = nullptr;
  // A server that takes fewer requests at once than the settings allow turns the one too many
  // away: it waits for the others, and the pipeline keeps to as many as are left in flight.
  const bool others = !flying_.empty();
  // A request flying alone has no others to wait for, so its refusal is left to Ended() unless it
  // was already marked as turned away. With four in flight, one refusal leaves three and the limit
  // becomes 3.
  if ((others || done.request->State().TurnedAway) &&
      done.request->TurnedAway(handle, result, done.receivedBefore)) {
    connections_ = std::max<size_t>(flying_.size(), 1);
    done.request->PutBack();
    waiting_.push_front(std::move(done.request));
    return true;
  }
  switch (done.request->Ended(handle, result)) {
    case FetchRequest::Outcome::Done:
      return true;
    case FetchRequest::Outcome::Again:
      done.handle.reset();
      return Launch(std::move(done.request), failure);
    case FetchRequest::Outcome::Failed:
      failure = done.request->FailureText();
      return false;
  }
  return true;
}

void FetchPipeline::StopAll() {
  for (InFlight& flight : flying_) {
    // Detached first, so no further transfer callback can reach a request that has been stopped.
    curl_multi_remove_handle(multi_, flight.handle.get());
    flight.request->Stop();
  }
  flying_.clear();
  waiting_.clear();
  shown_ = nullptr;
}

void FetchPipeline::ChooseShown() {
  FetchRequest* largest = nullptr;
  for (const InFlight& flight : flying_) {
    // A tie keeps the earlier one: of sizes 5, 9 and 9 the second is shown.
    if (!largest || flight.request->CurrentSize() > largest->CurrentSize())
      largest = flight.request.get();
  }
  if (largest == shown_) return;
  for (const InFlight& flight : flying_) flight.request->State().Shown = false;
  shown_ = largest;
  if (!largest) return;
  FetchState& state = largest->State();
  state.Shown = true;
  // One that has not received its first piece shows its entry when that piece comes.
  if (state.Received == 0 || largest->CurrentSize() == 0) return;
  ShowDownloading(largest->Context(), state.CurrentEntry().Path, state.CurrentEntry().Size);
  run_.Report.Publish();
}

}  // namespace engine
