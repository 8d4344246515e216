/*
 * Drives one update run per folder through whole replies without a network, calling the download
 * callback directly. EnterFolder must come first: it changes the working directory, picks or makes
 * the run and creates the list's folders. DecodeReply then resets that run, feeds it the pieces,
 * and reads the outcome from the run's state and the files on disk. It empties the folder
 * afterwards, so EnterFolder is needed again before the next reply.
 */
#include "DecoderHarness.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "engine/Decoder.h"
#include "engine/Fetcher.h"
#include "engine/ReplyDecoder.h"
#include "platform/Text.h"

namespace fuzzsupport {

namespace fs = std::filesystem;

DecoderHarness::DecoderHarness(const char* name) {
  // The process id keeps fuzzers running side by side out of each other's files.
  scratch = fs::temp_directory_path() /
            ("dusk-fuzz-" + std::string(name) + "-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  for (int id = 0; id < 18; ++id) catalog.Add(platform::Format("text %1 ", id));
  settings.ServerAddress = std::string("http://127.0.0.1:1/");
  settings.Catalog = &catalog;
}

void DecoderHarness::EnterFolder(const std::string& folder) {
  const fs::path path = scratch / folder;
  fs::create_directories(path / engine::kPartsFolder);
  fs::current_path(path);
  // A reference into the map: a new folder gives a null entry, and the assignment below fills it
  // in place.
  engine::TDownloaderThread*& entered = runs[folder];
  if (!entered) {
    // Set before the run is made, since the run is built from these settings.
    settings.GameFolder = path.string() + "/";
    entered = new engine::TDownloaderThread(settings, observer, stamp);
  }
  run = entered;
  engine::CreateFolders(list, run->GameFolder(), observer);
}

void DecoderHarness::ResetRun() {
  // Comes first, so that no file left open by an earlier reply takes part in the new fetch.
  engine::CloseOutput(run->Fetching());
  run->Fetching().Fetch.DownloadList = &list;
  run->Fetching().Fetch.Current = 0;
  run->Fetching().Fetch.Received = 0;
  run->Fetching().Progress().ReceivedAtMark = 0;
  run->Fetching().Progress().Expected = 123;
  run->Fetching().Fetch.LastDecodeResult = 0;
  run->Fetching().Fetch.LastReply.clear();
  run->Fetching().Progress().DigestMismatch = false;
  run->Fetching().Transfer.CallbackError = nullptr;
}

DecodeOutcome DecodeReply(DecoderHarness& harness, std::string_view reply, uint32_t seed,
                          engine::ReplyDecoder* decoder) {
  engine::FetchContext& run = harness.run->Fetching();
  harness.ResetRun();
  platform::MessageBoxRecorder boxes;
  DecodeOutcome o;
  // Null leaves the work to the run's own sequential decoder.
  run.Fetch.Parallel = decoder;
  Pieces pieces(reply, seed);
  for (std::string_view piece = pieces.Next(600); !piece.empty(); piece = pieces.Next(600)) {
    std::string copy(piece);  // libcurl hands the callback a writable buffer
    const size_t taken = engine::OnDownloadData(copy.data(), 1, copy.size(), &run);
    if (taken != copy.size() && taken != 0) __builtin_trap();        // all or nothing
    if (run.Fetch.Current >= harness.list.size()) __builtin_trap();  // never past the end marker
    if (taken == 0) {
      o.accepted = false;  // libcurl ends the transfer
      break;
    }
  }
  // The decoder belongs to the caller and may go before the run does, so the run must not keep the
  // pointer.
  run.Fetch.Parallel = nullptr;
  // Finish comes before the files are closed and read, and its failure counts as a refusal even
  // when every piece was taken.
  if (decoder && !decoder->Finish()) o.accepted = false;
  engine::CloseOutput(run);

  o.boxes = boxes.Records();
  const fs::path folder = fs::current_path();
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    o.files[fs::relative(e.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
  o.current = run.Fetch.Current;
  o.received = run.Fetch.Received;
  o.lastDecodeResult = run.Fetch.LastDecodeResult;
  o.lastReply = run.Fetch.LastReply;
  o.mismatch = run.Progress().DigestMismatch;
  return o;
}

}  // namespace fuzzsupport
