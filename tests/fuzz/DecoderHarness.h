// What a front end would hand an update run, and the run itself, for the decoder fuzz targets: made
// once, never started, in a scratch folder of its own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "RecordingObserver.h"
#include "engine/DownloaderThread.h"
#include "engine/ReplyDecoder.h"
#include "platform/MessageBox.h"
#include "platform/StringList.h"

namespace fuzzsupport {

struct DecoderHarness {
  platform::TStringList catalog;
  testsupport::RecordingObserver observer;
  double stamp = 0;
  std::filesystem::path scratch;
  engine::FileList list;
  engine::DownloadSettings settings;
  // The run working in the folder entered last; one per folder, each living for the whole process.
  engine::TDownloaderThread* run = nullptr;
  std::map<std::string, engine::TDownloaderThread*> runs;

  // `name` tells the scratch folder apart; the run works in it.
  explicit DecoderHarness(const char* name);

  // Makes `folder` (inside the scratch folder, created when needed) the working and game folder,
  // with the list's folders in it, and `run` the run that works in it.
  void EnterFolder(const std::string& folder);
  // Sets the run back to the start of a fetch of `list`.
  void ResetRun();
};

// What one reply did: everything the decoders must agree on.
struct DecodeOutcome {
  bool accepted = true;
  std::vector<platform::MessageRecord> boxes;
  std::map<std::string, std::string> files;  // every file under the folder, by relative path
  size_t current = 0;
  uint64_t received = 0;
  int lastDecodeResult = 0;
  std::string lastReply;
  bool mismatch = false;
  bool operator==(const DecodeOutcome&) const = default;
};

// Runs `reply` through the run's decoder (or `decoder` in its place) in pieces seeded by `seed`,
// then collects the outcome and empties the folder.
DecodeOutcome DecodeReply(DecoderHarness& harness, std::string_view reply, uint32_t seed,
                          engine::ReplyDecoder* decoder);

}  // namespace fuzzsupport
