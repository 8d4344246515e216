// Decoding replies on every core (batch replies entry by entry, a large entry's stream block by
// block) gives exactly the files, messages and counters that the sequential decoder gives for the
// same reply in the same pieces, whether or not the list's sizes match the streams.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "SystemFacts.h"
#include "TempDir.h"
#include "WorkingFolder.h"
#include "engine/BlockDecoder.h"
#include "engine/Decoder.h"
#include "engine/Fetcher.h"
#include "engine/HeldDownload.h"
#include "engine/ParallelDecoder.h"
#include "platform/MessageBox.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  bool accepted = true;  // every piece taken and the reply handled to its end
  std::vector<platform::MessageRecord> boxes;
  std::map<std::string, std::string> files;
  std::map<std::string, fs::perms> modes;
  size_t current = 0;
  uint64_t received = 0;
  int lastDecodeResult = 0;
  std::string lastReply;
  bool mismatch = false;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "accepted " << o.accepted << ", current " << o.current << ", received " << o.received
       << ", result " << o.lastDecodeResult << ", mismatch " << o.mismatch << ", boxes "
       << o.boxes.size() << ", files:";
  for (const auto& [name, content] : o.files) {
    *out << " " << name << "(" << content.size() << ", mode " << std::oct
         << static_cast<int>(o.modes.at(name)) << std::dec << ")";
  }
}

struct Scenario {
  const char* name;
  std::vector<engine::File> entries;
  std::string reply;
  std::vector<std::string> blockers = {};  // plain files where a folder would be needed
  std::vector<std::string> programs = {};  // files already there, with their run bits
};

// `stream` with one bit flipped in its byte `at`.
std::string Damaged(std::string stream, size_t at) {
  stream[at] ^= 0x40;
  return stream;
}

// Makes the decoder that takes the reply in place of the sequential one; none: sequential.
using MakeDecoder = std::function<std::unique_ptr<engine::ReplyDecoder>(engine::FetchContext&)>;

// What the block decoder did with a reply.
struct BlockDecoderSeen {
  bool handedBack = false;
  size_t peakInFlight = 0;
  bool spooled = false;
};

// Runs one reply through the decoder, cut into pieces of `piece` bytes; `held`: the reply is held
// as a large file's reply of 200 is (the held copy is then among the files).
Outcome Decode(const Scenario& s, size_t piece, const MakeDecoder& make = nullptr,
               BlockDecoderSeen* seen = nullptr, bool held = false) {
  TempDir dir;
  WorkingFolder folder(dir.Path());
  for (const auto& b : s.blockers) WriteFile(dir / b, "in the way");
  for (const auto& p : s.programs) {
    fs::create_directories(fs::path(dir / p).parent_path());
    WriteFile(dir / p, "the version before");
    fs::permissions(dir / p, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  fs::create_directories(dir.Path() / engine::kPartsFolder);
  EngineRig rig;
  auto settings = rig.Settings("http://127.0.0.1:1/");
  settings.GameFolder = dir.Path().string() + "/";
  engine::TDownloaderThread thread(settings, rig.observer, rig.stamp);
  engine::FetchContext& run = thread.Fetching();
  engine::FileList list = s.entries;
  list.push_back(engine::File());
  run.Fetch.DownloadList = &list;
  run.Progress().Expected = 1;
  if (held) {
    run.Fetch.Held.Take(settings.GameFolder, list[0], engine::kMaxHeldBytes);
    run.Fetch.Holding = true;
    run.Fetch.Reply.status = 200;
  }

  platform::MessageBoxRecorder boxes;
  engine::CreateFolders(list, settings.GameFolder, rig.observer);
  Outcome o;
  std::unique_ptr<engine::ReplyDecoder> parallel;
  if (make) {
    parallel = make(run);
    run.Fetch.Parallel = parallel.get();
  }
  std::string reply = s.reply;
  for (size_t pos = 0; pos < reply.size() && o.accepted; pos += piece) {
    const size_t n = std::min(piece, reply.size() - pos);
    o.accepted = engine::OnDownloadData(reply.data() + pos, 1, n, &run) == n;
  }
  run.Fetch.Parallel = nullptr;
  if (parallel && !parallel->Finish()) o.accepted = false;
  run.Fetch.Holding = false;
  run.Fetch.Held.Close();
  if (auto* blocks = dynamic_cast<engine::BlockDecoder*>(parallel.get()); blocks && seen) {
    seen->handedBack = blocks->HandedBack();
    seen->peakInFlight = blocks->PeakBlocksInFlight();
    seen->spooled = blocks->Spooled();
  }
  parallel.reset();
  engine::CloseOutput(run);

  o.boxes = boxes.Records();
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
    if (!e.is_regular_file()) continue;
    const std::u8string relative = fs::relative(e.path(), dir.Path()).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    o.files[name] = ReadFile(platform::Utf8Path(e.path()));
    o.modes[name] = e.status().permissions();
  }
  o.current = run.Fetch.Current;
  o.received = run.Fetch.Received;
  o.lastDecodeResult = run.Fetch.LastDecodeResult;
  o.lastReply = run.Fetch.LastReply;
  o.mismatch = run.Progress().DigestMismatch;
  return o;
}

std::vector<Scenario> BatchScenarios() {
  const std::string a = "first file\n", b = RandomBytes(150'000, 7), c(300'000, 'c'), d = "last";
  const std::string streams = Bzip2(a) + Bzip2(b) + Bzip2(c) + Bzip2(d);
  return {
      {"sizes as listed",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b), ListedFile("c.txt", c),
        ListedFile("d.txt", d)},
       streams},
      {"a digest that differs",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b, 0, std::string(32, 'f')),
        ListedFile("c.txt", c), ListedFile("d.txt", d)},
       streams},
      {"listed sizes off both ways",
       {ListedFile("a.txt", a, -10), ListedFile("sub\\b.bin", b, +10),
        ListedFile("c.txt", c, +1000), ListedFile("d.txt", d, -1000)},
       streams},
      {"a text reply where the second stream belongs",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b), ListedFile("c.txt", c)},
       Bzip2(a) + "Missing sub\\b.bin.bz2"},
      {"bytes after the last entry",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b)},
       Bzip2(a) + Bzip2(b) + Bzip2(d)},
      {"a reply that ends early",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b), ListedFile("c.txt", c)},
       streams.substr(0, Bzip2(a).size() + 5000)},
      {"a later file that cannot be created",
       {ListedFile("a.txt", a), ListedFile("blocked\\b.bin", b), ListedFile("c.txt", c)},
       Bzip2(a) + Bzip2(b) + Bzip2(c),
       {"blocked"}},
      {"a damaged stream",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b), ListedFile("c.txt", c)},
       Bzip2(a) + Damaged(Bzip2(b), Bzip2(b).size() / 2) + Bzip2(c)},
      {"programs that were there before",
       {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b), ListedFile("c.txt", c)},
       Bzip2(a) + Bzip2(b) + Bzip2(c),
       {},
       {"sub/b.bin", "c.txt"}},
  };
}

// A large entry's stream of many blocks, alone or followed by other entries' streams.
std::vector<Scenario> LargeEntryScenarios() {
  const std::string big = RandomBytes(230'000, 11) + std::string(400'000, 'z') +
                          RandomBytes(120'000, 12) + std::string(150'000, 'q');
  const std::string runs(12 << 20, 'r');  // blocks that decode to more than the output cap
  const std::string a = "after the large one\n", b = RandomBytes(20'000, 13);
  const std::string stream = Bzip2(big, 1);
  const auto Big = [&](int64_t sizeDelta = 0, const std::string& hash = "") {
    return ListedFile("data\\big.pak", big, sizeDelta, hash, 1);
  };
  const std::string half1 = big.substr(0, 500'000), half2 = big.substr(500'000);
  return {
      {"one stream as listed", {Big()}, stream},
      {"followed by the next entries",
       {Big(), ListedFile("a.txt", a), ListedFile("b.bin", b)},
       stream + Bzip2(a) + Bzip2(b)},
      {"a digest that differs",
       {Big(0, std::string(32, 'e')), ListedFile("a.txt", a)},
       stream + Bzip2(a)},
      {"blocks that decode to megabytes", {ListedFile("runs.bin", runs, 0, "", 1)}, Bzip2(runs, 1)},
      {"a program that was there before", {Big()}, stream, {}, {"data/big.pak"}},
      {"listed shorter than the stream", {Big(-10), ListedFile("a.txt", a)}, stream + Bzip2(a)},
      {"listed longer than the stream", {Big(+1000), ListedFile("a.txt", a)}, stream + Bzip2(a)},
      {"two streams in one entry",
       {engine::File(false, false, std::string("data\\big.pak"), Md5Hex(big),
                     static_cast<int64_t>(Bzip2(half1, 1).size() + Bzip2(half2, 1).size()), 0),
        ListedFile("a.txt", a)},
       Bzip2(half1, 1) + Bzip2(half2, 1) + Bzip2(a)},
      {"a text reply", {Big()}, "<html><body>404 Not Found</body></html>"},
      {"a reply that ends early",
       {Big(), ListedFile("a.txt", a)},
       stream.substr(0, stream.size() / 2)},
      {"a damaged block",
       {Big(), ListedFile("a.txt", a)},
       Damaged(stream, stream.size() / 2) + Bzip2(a)},
      {"a damaged stream end", {Big(), ListedFile("a.txt", a)}, Damaged(stream, stream.size() - 3)},
      {"the next file cannot be created",
       {Big(), ListedFile("blocked\\a.txt", a)},
       stream + Bzip2(a),
       {"blocked"}},
      {"bytes after the last entry", {Big()}, stream + Bzip2(a)},
  };
}

std::unique_ptr<engine::ReplyDecoder> Batches(engine::FetchContext& run) {
  return std::make_unique<engine::ParallelDecoder>(run, 3);
}

std::unique_ptr<engine::ReplyDecoder> Blocks(engine::FetchContext& run) {
  return std::make_unique<engine::BlockDecoder>(run, 3);
}

const size_t kPieceSizes[] = {16384, 1000, 65536 * 4};

}  // namespace

TEST(ParallelDecoder, GivesWhatTheSequentialDecoderGivesForEveryReply) {
  for (const auto& scenario : BatchScenarios()) {
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(scenario.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Decode(scenario, piece, Batches), Decode(scenario, piece));
    }
  }
}

TEST(ParallelDecoder, ListedSizesThatMatchGiveVerifiedFilesAndLeaveNoParts) {
  const auto scenario = BatchScenarios()[0];
  const Outcome o = Decode(scenario, 4096, Batches);
  EXPECT_TRUE(o.accepted);
  EXPECT_EQ(o.boxes, std::vector<platform::MessageRecord>{});
  EXPECT_EQ(o.current, 4u);
  EXPECT_EQ(o.files.at("a.txt"), "first file\n");
  EXPECT_EQ(o.files.at("d.txt"), "last");
  for (const auto& [name, content] : o.files)
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(BlockDecoder, GivesWhatTheSequentialDecoderGivesForEveryReply) {
  for (const auto& scenario : LargeEntryScenarios()) {
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(scenario.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Decode(scenario, piece, Blocks), Decode(scenario, piece));
    }
  }
}

TEST(BlockDecoder, DecodesWellFormedStreamsItselfAndHandsBackTheRest) {
  const std::map<std::string, bool> handed_back = {
      {"one stream as listed", false},
      {"followed by the next entries", false},
      {"a digest that differs", false},
      {"blocks that decode to megabytes", false},
      {"listed longer than the stream", true},
      {"two streams in one entry", true},
      {"a damaged block", true},
      {"a reply that ends early", true},
  };
  for (const auto& scenario : LargeEntryScenarios()) {
    const auto expected = handed_back.find(scenario.name);
    if (expected == handed_back.end()) continue;
    SCOPED_TRACE(scenario.name);
    BlockDecoderSeen seen{!expected->second};
    const Outcome o = Decode(scenario, 16384, Blocks, &seen);
    EXPECT_EQ(seen.handedBack, expected->second);
    for (const auto& [name, content] : o.files) {
      EXPECT_EQ(name.find(engine::kPartsFolder + std::string("/")), std::string::npos) << name;
    }
  }
}

// The outcome without the held copy, which is checked to be the reply's first bytes: the block
// decoder takes pieces ahead of the sequential one, so it may hold more of a reply that fails.
Outcome WithHeldPrefixOf(const std::string& reply, Outcome o) {
  for (auto it = o.files.begin(); it != o.files.end();) {
    if (!it->first.starts_with(engine::kHeldFolder + std::string("/"))) {
      ++it;
      continue;
    }
    if (it->first.ends_with(".bz2")) {
      EXPECT_TRUE(reply.starts_with(it->second)) << it->first;
    }
    o.modes.erase(it->first);
    it = o.files.erase(it);
  }
  return o;
}

// A large file's reply that is being held is kept for handing back in the held copy alone: the
// disk holds one compressed copy of it, and every outcome is still the sequential decoder's.
TEST(BlockDecoder, KeepsAHeldReplyInTheHeldCopyOnlyAndGivesWhatTheSequentialDecoderGives) {
  for (const auto& scenario : LargeEntryScenarios()) {
    for (size_t piece : {size_t{16384}, size_t{1000}}) {
      SCOPED_TRACE(std::string(scenario.name) + ", pieces of " + std::to_string(piece));
      BlockDecoderSeen seen{false, 0, true};
      EXPECT_EQ(WithHeldPrefixOf(scenario.reply, Decode(scenario, piece, Blocks, &seen, true)),
                WithHeldPrefixOf(scenario.reply, Decode(scenario, piece, nullptr, nullptr, true)));
      EXPECT_FALSE(seen.spooled);
    }
  }
}

// Every path wrote the decoded bytes over the old file before the digest was known.
TEST(ReplyDecoders, DigestThatDiffersLeavesTheOldFileByteForByteOnEveryPath) {
  const std::string a = "first file\n", b = RandomBytes(150'000, 7), big = RandomBytes(400'000, 21);
  const Scenario batch{
      "batch",
      {ListedFile("a.txt", a), ListedFile("sub\\b.bin", b, 0, std::string(32, 'f'))},
      Bzip2(a) + Bzip2(b),
      {},
      {"sub/b.bin"}};
  const Scenario large{
      "large",
      {ListedFile("data\\big.pak", big, 0, std::string(32, 'e'), 1), ListedFile("a.txt", a)},
      Bzip2(big, 1) + Bzip2(a),
      {},
      {"data/big.pak"}};
  const struct {
    const char* name;
    const Scenario& scenario;
    MakeDecoder make;
    std::string target;
  } cases[] = {
      {"sequential decoder", batch, nullptr, "sub/b.bin"},
      {"batch decoded on every core", batch, Batches, "sub/b.bin"},
      {"large entry decoded in blocks", large, Blocks, "data/big.pak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDecoderSeen seen;
    const Outcome o = Decode(c.scenario, 16384, c.make, &seen);
    EXPECT_FALSE(seen.handedBack);
    EXPECT_TRUE(o.mismatch);
    EXPECT_EQ(o.files.at(c.target), "the version before");
    if (kFilesHaveRunBits) {
      EXPECT_NE(o.modes.at(c.target) & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_EQ(o.files.at("a.txt"), a);
    for (const auto& [name, content] : o.files) {
      EXPECT_EQ(name.find(engine::kPartsFolder + std::string("/")), std::string::npos) << name;
    }
  }
}

// One piece once queued every block it held, each with about 1 MiB reserved for its output.
TEST(BlockDecoder, PieceOfManyTinyBlocksKeepsOnlyAFewInFlight) {
  // Runs of twenty: a block covers about 400 KB of this text and compresses to a few dozen bytes.
  std::string period;
  for (char c = 'a'; c <= 'z'; ++c) period += std::string(20, c);
  std::string runs;
  while (runs.size() < (8u << 20)) runs += period;
  const std::string stream = Bzip2(runs, 1);
  ASSERT_LT(stream.size(), 65536u);  // one piece
  const Scenario s{"tiny blocks", {ListedFile("runs.txt", runs, 0, "", 1)}, stream};
  BlockDecoderSeen seen;
  const Outcome o = Decode(s, 65536, Blocks, &seen);
  EXPECT_FALSE(seen.handedBack);
  EXPECT_EQ(o.files.at("runs.txt").size(), runs.size());
  EXPECT_LE(seen.peakInFlight, 3 + engine::kSpareBlocks);
}
