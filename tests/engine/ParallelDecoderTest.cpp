// Decoding batch replies on every core gives exactly the files, messages and counters that the
// sequential decoder gives for the same reply in the same pieces, whether or not the list's sizes
// match the streams.
#include <gtest/gtest.h>

#include <map>

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "TempDir.h"
#include "WorkingFolder.h"
#include "engine/Decoder.h"
#include "engine/Fetcher.h"
#include "engine/ParallelDecoder.h"
#include "platform/MessageBox.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Builds multi-entry batch replies, feeds each to the decoder in pieces inside a fresh temporary
// folder, and gathers what the run leaves behind into an Outcome. One worker takes the sequential
// path and more take the parallel one, so comparing two Outcomes compares the two decoders. Files
// are keyed by their path relative to the temporary folder, which lets runs in different folders
// compare equal. The second test checks fixed values, since equality alone would also hold if both
// paths went wrong in the same way.
struct Outcome {
  bool accepted = true;  // every piece taken and the reply handled to its end
  std::vector<platform::MessageRecord> boxes;
  std::map<std::string, std::string> files;
  size_t current = 0;
  uint64_t received = 0;
  int lastDecodeResult = 0;
  QString lastReply;
  bool mismatch = false;
  // The defaulted comparison takes in a newly added field by itself, but PrintTo has to be
  // extended by hand.
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "accepted " << o.accepted << ", current " << o.current << ", received " << o.received
       << ", result " << o.lastDecodeResult << ", mismatch " << o.mismatch << ", boxes "
       << o.boxes.size() << ", files:";
  for (const auto& [name, content] : o.files) *out << " " << name << "(" << content.size() << ")";
}

struct Scenario {
  const char* name;
  std::vector<engine::File> entries;
  std::string reply;
  std::vector<std::string> blockers;  // plain files where a folder would be needed
};

// The listed size is that of the compressed stream plus `sizeDelta`, so a delta of -10 lists ten
// bytes fewer than the reply carries. A `hash` that is not empty replaces the true digest.
engine::File Entry(const std::string& path, const std::string& content, int64_t sizeDelta = 0,
                   const std::string& hash = "") {
  return engine::File(false, false, QString::fromStdString(path),
                      hash.empty() ? Md5Hex(content) : hash,
                      static_cast<int64_t>(Bzip2(content).size()) + sizeDelta, 0);
}

// Runs one reply through the decoder, cut into pieces of `piece` bytes.
Outcome Decode(const Scenario& s, size_t piece, int workers) {
  TempDir dir;
  WorkingFolder folder(dir.Path());
  // Blockers have to exist before CreateFolders runs, or the folder they stand in for could be
  // made.
  for (const auto& b : s.blockers) WriteFile(dir / b, "in the way");
  fs::create_directories(dir.Path() / engine::kPartsFolder);
  EngineRig rig;
  auto settings = rig.Settings("http://127.0.0.1:1/");
  settings.LauncherFolder = QString::fromStdString(dir.Path().string() + "/");
  engine::TDownloaderThread run(settings, rig.taskbar, rig.stamp);
  engine::FileList list = s.entries;
  // With four entries this empty one sits at index 4, the value `current` has after a complete
  // reply.
  list.push_back(engine::File());
  run.DownloadList = &list;
  run.Expected = 1;

  platform::MessageBoxRecorder boxes;
  engine::CreateFolders(list);
  Outcome o;
  std::unique_ptr<engine::ParallelDecoder> parallel;
  if (workers > 1) {
    parallel = std::make_unique<engine::ParallelDecoder>(run, workers);
    run.Parallel = parallel.get();
  }
  std::string reply = s.reply;
  for (size_t pos = 0; pos < reply.size() && o.accepted; pos += piece) {
    // The last piece may be shorter: 2500 bytes in pieces of 1000 go in as 1000, 1000 and 500. A
    // return value other than `n` ends the loop.
    const size_t n = std::min(piece, reply.size() - pos);
    o.accepted = engine::OnDownloadData(reply.data() + pos, 1, n, &run) == n;
  }
  run.Parallel = nullptr;
  // Finish is called even after a refused piece, and its failure counts as a refusal too.
  if (parallel && !parallel->Finish()) o.accepted = false;
  // The parallel decoder was built on `run`, so it is destroyed before the output is closed and
  // the results are read.
  parallel.reset();
  engine::CloseOutput(run);

  o.boxes = boxes.Records();
  // The walk includes the parts folder, so a leftover part makes the Outcomes differ. Empty
  // folders go unnoticed.
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
    if (e.is_regular_file())
      o.files[fs::relative(e.path(), dir.Path()).string()] = ReadFile(e.path());
  }
  o.current = run.Current;
  o.received = run.Received;
  o.lastDecodeResult = run.LastDecodeResult;
  o.lastReply = run.LastReply;
  o.mismatch = run.DigestMismatch;
  return o;
}

std::vector<Scenario> Scenarios() {
  // Random bytes hardly compress, so the stream of `b` stays near 150,000 bytes and a cut 5000
  // bytes into it falls inside. The stream of `d` is far below 1000 bytes, so a delta of -1000
  // lists a negative size.
  const std::string a = "first file\n", b = RandomBytes(150'000, 7), c(300'000, 'c'), d = "last";
  const std::string streams = Bzip2(a) + Bzip2(b) + Bzip2(c) + Bzip2(d);
  return {
      {"sizes as listed",
       {Entry("a.txt", a), Entry("sub\\b.bin", b), Entry("c.txt", c), Entry("d.txt", d)},
       streams,
       {}},
      {"a digest that differs",
       {Entry("a.txt", a), Entry("sub\\b.bin", b, 0, std::string(32, 'f')), Entry("c.txt", c),
        Entry("d.txt", d)},
       streams,
       {}},
      {"listed sizes off both ways",
       {Entry("a.txt", a, -10), Entry("sub\\b.bin", b, +10), Entry("c.txt", c, +1000),
        Entry("d.txt", d, -1000)},
       streams,
       {}},
      {"a text reply where the second stream belongs",
       {Entry("a.txt", a), Entry("sub\\b.bin", b), Entry("c.txt", c)},
       Bzip2(a) + "Missing sub\\b.bin.bz2",
       {}},
      {"bytes after the last entry",
       {Entry("a.txt", a), Entry("sub\\b.bin", b)},
       Bzip2(a) + Bzip2(b) + Bzip2(d),
       {}},
      {"a reply that ends early",
       {Entry("a.txt", a), Entry("sub\\b.bin", b), Entry("c.txt", c)},
       streams.substr(0, Bzip2(a).size() + 5000),
       {}},
      {"a later file that cannot be created",
       {Entry("a.txt", a), Entry("blocked\\b.bin", b), Entry("c.txt", c)},
       Bzip2(a) + Bzip2(b) + Bzip2(c),
       {"blocked"}},
      {"a damaged stream",
       {Entry("a.txt", a), Entry("sub\\b.bin", b), Entry("c.txt", c)},
       Bzip2(a) +
           [&] {
             std::string x = Bzip2(b);
             // Flipping one bit keeps the stream's length, so the listed size still matches.
             x[x.size() / 2] ^= 0x40;
             return x;
           }() +
           Bzip2(c),
       {}},
  };
}

}  // namespace

TEST(ParallelDecoder, GivesWhatTheSequentialDecoderGivesForEveryReply) {
  for (const auto& scenario : Scenarios()) {
    // The largest piece, 262144 bytes, holds any of these replies whole, while 1000 splits the
    // stream of `b` over many calls.
    for (size_t piece : {size_t{16384}, size_t{1000}, size_t{65536 * 4}}) {
      SCOPED_TRACE(std::string(scenario.name) + ", pieces of " + std::to_string(piece));
      const Outcome sequential = Decode(scenario, piece, 1);
      const Outcome parallel = Decode(scenario, piece, 3);
      EXPECT_EQ(parallel, sequential);
    }
  }
}

TEST(ParallelDecoder, ListedSizesThatMatchGiveVerifiedFilesAndLeaveNoParts) {
  // Relies on the scenario with matching sizes staying first in the list.
  const auto scenario = Scenarios()[0];
  const Outcome o = Decode(scenario, 4096, 3);
  EXPECT_TRUE(o.accepted);
  EXPECT_EQ(o.boxes, std::vector<platform::MessageRecord>{});
  EXPECT_EQ(o.current, 4u);
  EXPECT_EQ(o.files.at("a.txt"), "first file\n");
  EXPECT_EQ(o.files.at("d.txt"), "last");
  for (const auto& [name, content] : o.files)
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}
