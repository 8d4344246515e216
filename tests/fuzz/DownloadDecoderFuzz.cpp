// The streaming decoder on arbitrary replies: bytes in arbitrary piece sizes against a download
// list of three small entries in a scratch folder, message boxes recorded. The first two bytes of
// an input seed the piece sizes; the rest is the reply.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/Decoder.h"
#include "engine/DownloaderThread.h"
#include "engine/Fetcher.h"
#include "engine/RunControls.h"
#include "platform/MessageBox.h"

namespace {

// What a window would hand an update run, and the run itself; made once, never started.
struct Harness : engine::RunControls {
  engine::TaskbarProgress* taskbar = nullptr;
  double stamp = 0;
  engine::FileList list;
  engine::TDownloaderThread* run = nullptr;

  Harness() {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("dusk-fuzz-decoder-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    for (int id = 0; id < 18; ++id) catalog.Add(QStringLiteral("text %1 ").arg(id));
    engine::DownloadSettings settings;
    settings.ServerAddress = QStringLiteral("http://127.0.0.1:1/");
    settings = Wire(settings);
    settings.LauncherFolder = QString::fromStdString(scratch.string() + "/");
    run = new engine::TDownloaderThread(settings, taskbar, stamp);  // lives for the whole run
    // The contents of the fuzz corpus's valid replies: "alpha", "beta", "gamma".
    list = {engine::File(false, false, QStringLiteral("a.dat"), "2c1743a391305fbf367df8e4f069f9f9",
                         42, 1),
            engine::File(false, false, QStringLiteral("sub\\b.dat"),
                         "987bcab01b929eb2c07877b224215c92", 42, 2),
            engine::File(false, false, QStringLiteral("c.dat"), "05b048d7242cb7b8b57cfa3b1d65ecea",
                         39, 3),
            engine::File()};
    engine::CreateFolders(list);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::InitOnce();
  static Harness harness;
  if (size < 2) return 0;
  engine::TDownloaderThread& run = *harness.run;
  platform::MessageBoxRecorder boxes;
  run.DownloadList = &harness.list;
  run.Current = 0;
  run.Received = 0;
  run.Expected = 123;
  run.LastDecodeResult = 0;
  run.DigestMismatch = false;
  run.CallbackError = nullptr;

  fuzzsupport::Pieces pieces(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2),
                             static_cast<uint32_t>(data[0]) << 8 | data[1]);
  for (std::string_view piece = pieces.Next(600); !piece.empty(); piece = pieces.Next(600)) {
    std::string copy(piece);  // libcurl hands the callback a writable buffer
    const size_t taken = engine::OnDownloadData(copy.data(), 1, copy.size(), &run);
    if (taken != copy.size() && taken != 0) __builtin_trap();  // all or nothing
    if (run.Current >= harness.list.size()) __builtin_trap();  // never past the end marker
    if (taken == 0) break;                                     // libcurl ends the transfer
  }
  engine::CloseOutput(run);
  return 0;
}
