// Faults of the server and the connection while files are fetched: each run fails with the
// message its fault calls for, the files that were up to date stay as they were, no stamp is
// written, and the next run against a healthy server repairs everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "InstalledGame.h"
#include "Printers.h"

using namespace faulttest;
using platform::MessageIcon;
using platform::MessageRecord;
using testsupport::Bzip2;

namespace {

const char kGetLarge[] = "GET /Data/world.pak.bz2";
const char kBatch[] = "POST /download.php";
const char kErrorPage[] = "<html><body><h1>500 Internal Server Error</h1></body></html>";
const char kHtmlPage[] = "<html><body>Maintenance: back soon</body></html>";

struct FetchFault {
  const char* name;
  const char* request;
  std::function<void(Reply&)> apply;
  // The boxes the faulty run shows; `catalog17` is "\n" + catalog entry 17.
  std::function<std::vector<MessageRecord>(const std::string& catalog17)> boxes;
  long stallSeconds = engine::kStallSeconds;
};

std::vector<MessageRecord> LargeFileFailed(const std::string&) {
  return {UnableToDownload(std::string(InstalledGame::kLarge))};
}

std::vector<MessageRecord> BatchFailed(const std::string& text, const std::string& catalog17) {
  return {UnableToDownload(text + catalog17)};
}

// Far more compressed data than any listed size allows, and then filler without end.
std::string EndlessStream() {
  static const std::string stream = Bzip2(RandomBytes(2 << 20, 77));
  return stream;
}

const FetchFault kFaults[] = {
    {"ConnectionBreaksInTheMiddleOfALargeFile", kGetLarge,
     [](Reply& r) { r.closeAfterBytes = r.body.size() / 2; }, LargeFileFailed},
    {"ConnectionBreaksInTheMiddleOfABatch", kBatch,
     [](Reply& r) { r.closeAfterBytes = r.body.size() / 2; },
     [](const std::string& c17) { return BatchFailed(std::string(), c17); }},
    {"ServerStallsInTheMiddleOfALargeFile", kGetLarge,
     [](Reply& r) {
       r.stallAt = r.body.size() / 3;
       r.stallAfterBytesMs = 30'000;
     },
     LargeFileFailed, 1},
    {"ServerAnswers404ForALargeFile", kGetLarge,
     [](Reply& r) {
       r.status = 404;
       r.body = "<html><body><h1>404 Not Found</h1></body></html>";
     },
     LargeFileFailed},
    {"ServerAnswers500ForABatch", kBatch,
     [](Reply& r) {
       r.status = 500;
       r.body = kErrorPage;
     },
     [](const std::string& c17) { return BatchFailed(std::string(kErrorPage), c17); }},
    {"ServerAnswersAnHtmlPageForABatch", kBatch, [](Reply& r) { r.body = kHtmlPage; },
     [](const std::string& c17) { return BatchFailed(std::string(kHtmlPage), c17); }},
    {"LengthHeaderLongerThanTheReply", kGetLarge,
     [](Reply& r) { r.contentLengthOverride = static_cast<long long>(r.body.size()) + 4096; },
     LargeFileFailed},
    {"LengthHeaderShorterThanTheReply", kBatch,
     [](Reply& r) { r.contentLengthOverride = static_cast<long long>(r.body.size()) / 2; },
     // The reply ends inside the second of the three streams.
     [](const std::string& c17) { return BatchFailed(std::string("b.txt"), c17); }},
    {"ValidBzip2StreamOfTheWrongFile", kGetLarge,
     [](Reply& r) { r.body = Bzip2("some other file entirely"); },
     [](const std::string&) {
       return std::vector<MessageRecord>{{std::string("Hashes mismatch!"),
                                          std::string(InstalledGame::kLarge), MessageIcon::Error}};
     }},
    {"ReplyThatNeverEnds", kBatch,
     [](Reply& r) {
       r.body = EndlessStream();
       r.endless = true;
     },
     [](const std::string& c17) {
       return BatchFailed(std::string("More data than listed for a.txt"), c17);
     }},
};

class FetchFaultTest : public ::testing::TestWithParam<FetchFault> {};

std::string FaultName(const ::testing::TestParamInfo<FetchFault>& fault) {
  return fault.param.name;
}

}  // namespace

TEST_P(FetchFaultTest, RunFailsCleanlyAndTheNextRunRepairs) {
  const FetchFault& fault = GetParam();
  InstalledGame game;
  game.SetFault(InstalledGame::Fault{{fault.request}, fault.apply});
  {
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(game.Run(fault.stallSeconds));
    game.ExpectFailedWith(fault.boxes('\n' + game.CatalogText(17)), boxes);
  }
  game.ExpectNextRunRepairs();
}

INSTANTIATE_TEST_SUITE_P(Survives, FetchFaultTest, ::testing::ValuesIn(kFaults), FaultName);

// The large file and the batch are in flight together and both break off at once: one box says
// the fetch failed (never one per request), and nothing half-written is taken for done.
TEST(FetchFaults, TwoRequestsFailingAtOnceShowOneBoxAndTheNextRunRepairs) {
  InstalledGame game;
  game.SetFault(InstalledGame::Fault{{kGetLarge, kBatch}, [](Reply& r) { r.closeAfterBytes = 0; }});
  {
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(game.Run());
    const auto records = boxes.Records();
    ASSERT_EQ(records.size(), 1u);
    const auto& box = records[0];
    EXPECT_EQ(box.caption, std::string("Unable to download..."));
    EXPECT_TRUE(box.text == std::string(InstalledGame::kLarge) ||
                box.text == '\n' + game.CatalogText(17))
        << box.text;
    game.ExpectFailedWith(records, boxes);
  }
  game.ExpectNextRunRepairs();
}

// A server that takes one request at a time from a player (as a per-address connection limit
// does) answers the others 503: they wait for the one in flight, and the run completes.
TEST(FetchFaults, ServerThatTakesOneRequestAtATimeTurnsTheOthersAwayAndTheRunCompletes) {
  InstalledGame game;
  std::atomic<int> in_flight = 0, turned_away = 0;
  game.SetFault(InstalledGame::Fault{{kGetLarge, kBatch}, [&](Reply& r) {
                                       if (in_flight++ > 0) {
                                         ++turned_away;
                                         r.status = 503;
                                         r.body = "<html><body>Too busy</body></html>";
                                       } else {
                                         // Long enough for the other request to arrive.
                                         std::this_thread::sleep_for(
                                             std::chrono::milliseconds(300));
                                       }
                                       --in_flight;
                                     }});
  platform::MessageBoxRecorder boxes;
  EXPECT_TRUE(game.Run());
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_GE(turned_away, 1);
  EXPECT_EQ(game.Rig().Shown().status, engine::RunStatus::DownloadComplete);
  game.ExpectInstalledAsPublished();
  EXPECT_EQ(game.Rig().stamp, 2.0);
}
