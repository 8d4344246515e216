// Whole update runs against servers on 127.0.0.1: the list transfer, its figures and failures.
#include <gtest/gtest.h>

#include "Printers.h"

#include "EngineRig.h"
#include "TestServer.h"
#include "platform/MessageBox.h"

using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;
using testsupport::EngineRig;
using testsupport::Reply;
using testsupport::Request;
using testsupport::TestServer;

namespace {

// Every caption and bar maximum the window would have shown, from the run's updates.
struct DisplayLog {
  // Goes through the recorded updates in order and skips the fields an update leaves unset. Empty
  // size and speed texts are dropped too, so back() is the last figure that was visible, not the
  // clearing at the end.
  explicit DisplayLog(const EngineRig& rig) {
    for (const engine::DisplayUpdate& u : rig.observer.updates) {
      if (u.sizeText && !u.sizeText->empty()) sizes.push_back(*u.sizeText);
      if (u.speedText && !u.speedText->empty()) speeds.push_back(*u.speedText);
      if (u.statusText) statuses.push_back(*u.statusText);
      if (u.totalMax) totalMaxima.push_back(*u.totalMax);
    }
  }
  std::vector<std::string> sizes, speeds, statuses;
  std::vector<int64_t> totalMaxima;
};

// A well-formed, empty list padded with a comment to exactly `size` bytes.
std::string PaddedList(size_t size) {
  const std::string head = "<files><!--", tail = "--></files>";
  // Head and tail take 11 bytes each, so 300,000 needs 299,978 filler characters. A size below 22
  // would wrap the unsigned subtraction round to a huge count.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The state a run has to leave behind whether it succeeded or failed: both bars at 1 of 1, the
// buttons usable and the transfer figures hidden.
void ExpectFinishedWithFullBars(const EngineRig& rig) {
  EXPECT_EQ(rig.Shown().filePosition, 1);
  EXPECT_EQ(rig.Shown().fileMax, 1);
  EXPECT_EQ(rig.Shown().totalPosition, 1);
  EXPECT_EQ(rig.Shown().totalMax, 1);
  EXPECT_TRUE(rig.Shown().buttonsEnabled);
  EXPECT_TRUE(rig.Shown().buttonsEnabled);
  EXPECT_FALSE(rig.Shown().sizeVisible);
  EXPECT_FALSE(rig.Shown().speedVisible);
}

void ExpectCouldNotDownload(const EngineRig& rig, const MessageBoxRecorder& boxes) {
  ASSERT_EQ(boxes.Records().size(), 1u);
  // The text comes first and is empty here, as no file name belongs to a failed list transfer; the
  // message is the caption.
  EXPECT_EQ(boxes.Records()[0], (MessageRecord{std::string(), std::string("Unable to download..."),
                                               MessageIcon::Error}));
  EXPECT_EQ(rig.Shown().statusText, std::string("Could not update files"));
  EXPECT_EQ(rig.Shown().status, engine::RunStatus::Failed);
  ExpectFinishedWithFullBars(rig);
}

}  // namespace

TEST(UpdateRun, ListWithLengthShowsItsSizeAndEndsWithFullBars) {
  const std::string list = PaddedList(1'234'567);
  TestServer server([&](const Request& r) {
    Reply reply;
    if (r.path == "/files.xml")
      reply.body = list;
    else
      reply.status = 404;
    return reply;
  });
  EngineRig rig;
  MessageBoxRecorder boxes;
  rig.Run(rig.Settings(server.BaseUrl()));
  const DisplayLog log(rig);

  EXPECT_TRUE(boxes.Records().empty());
  ASSERT_FALSE(log.sizes.empty());
  EXPECT_EQ(log.sizes.back(), std::string("1.2 MB of 1.2 MB"));
  // The total bar's maximum must have been the body length at some point, although it ends as 1.
  EXPECT_NE(std::find(log.totalMaxima.begin(), log.totalMaxima.end(), 1'234'567),
            log.totalMaxima.end());
  EXPECT_EQ(log.statuses.front(), std::string("Downloading updates list"));
  // An empty list leaves nothing to fetch.
  EXPECT_EQ(rig.Shown().statusText,
            std::string("All files are up to date, You may start the game"));
  // A speed worked out over no elapsed time would show up as inf or nan.
  for (const auto& speed : log.speeds) {
    EXPECT_FALSE(speed.find(std::string("inf")) != std::string::npos ||
                 speed.find(std::string("nan")) != std::string::npos);
  }
  ExpectFinishedWithFullBars(rig);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/files.xml");
}

TEST(UpdateRun, LengthHeaderIsReadInAnyLetterCase) {
  struct Case {
    const char* name;
    const char* header;  // sent in place of the server's own length header
    const char* size;    // the size text at the end
  } cases[] = {
      {"no length", nullptr, "0.3 MB of 7.0 MB"},
      {"lower case, as HTTP/2 sends it", "content-length", "0.3 MB of 0.3 MB"},
      {"upper case", "CONTENT-LENGTH", "0.3 MB of 0.3 MB"},
      // Only the header of that very name: the maximum stays what the bar had before.
      {"another header whose name ends in it", "X-Content-Length", "0.3 MB of 7.0 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = PaddedList(300'000);
    TestServer server([&](const Request&) {
      Reply reply;
      reply.body = list;
      // Turns off the server's own length header, so the one under test is the only source of a
      // length.
      reply.sendContentLength = false;
      if (c.header) reply.headers.push_back({c.header, std::to_string(list.size())});
      return reply;
    });
    EngineRig rig;
    // Gives the bar a maximum from before the transfer. When no length is recognised the text
    // still reads "of 7.0 MB"; when one is, 300,000 replaces it and shows as 0.3 MB.
    rig.observer.shown.totalMax = 7'000'000;
    rig.Run(rig.Settings(server.BaseUrl()));
    const DisplayLog log(rig);
    ASSERT_FALSE(log.sizes.empty());
    EXPECT_EQ(log.sizes.back(), std::string(c.size));
  }
}

// A 404 is not treated as a failed transfer: its body goes to the XML reader, where the unclosed
// <br> makes the tags mismatch. The message is therefore about the XML, and the status text ends
// up empty.
TEST(UpdateRun, ErrorPageReachesTheListReader) {
  TestServer server([](const Request&) {
    Reply reply;
    reply.status = 404;
    reply.body = "<html><body>Not Found<br></body></html>";
    return reply;
  });
  EngineRig rig;
  MessageBoxRecorder boxes;
  rig.Run(rig.Settings(server.BaseUrl()));
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0],
            (MessageRecord{std::string("Start-end tags mismatch"),
                           std::string("Error in XML file!"), MessageIcon::Error}));
  EXPECT_EQ(rig.Shown().statusText, std::string());
  ExpectFinishedWithFullBars(rig);
}

TEST(UpdateRun, UnreachableServer) {
  // The port comes from a server that is shut down at the end of the block, so nothing of the
  // test's own listens there when the run connects.
  int port;
  {
    TestServer closed([](const Request&) { return Reply{}; });
    port = closed.Port();
  }
  EngineRig rig;
  MessageBoxRecorder boxes;
  rig.Run(rig.Settings("http://127.0.0.1:" + std::to_string(port) + "/"));
  ExpectCouldNotDownload(rig, boxes);
}

TEST(UpdateRun, StalledServerFailsAfterTheStallLimit) {
  TestServer server([](const Request&) {
    Reply reply;
    reply.body = PaddedList(100'000);
    // The server sends 1,000 of 100,000 bytes and then pauses for 20 seconds, so the limit of one
    // second runs out first. Without the limit the rest would arrive and form a valid empty list,
    // and no failure would be reported.
    reply.stallAt = 1000;
    reply.stallAfterBytesMs = 20'000;
    return reply;
  });
  EngineRig rig;
  MessageBoxRecorder boxes;
  auto settings = rig.Settings(server.BaseUrl());
  settings.StallSeconds = 1;
  rig.Run(settings);
  ExpectCouldNotDownload(rig, boxes);
}

TEST(UpdateRun, HttpsServerWithUntrustedCertificateIsRefused) {
  // Made for the very address the server is reached at, but signed by itself and not by an
  // authority the client knows.
  const auto certificate = testsupport::MakeSelfSignedCertificate("127.0.0.1");
  TestServer server([](const Request&) { return Reply{200, "<files/>"}; }, &certificate);
  {
    EngineRig rig;
    MessageBoxRecorder boxes;
    rig.Run(rig.Settings(server.BaseUrl()));
    ExpectCouldNotDownload(rig, boxes);
  }
  // The same server is read once verification is switched off, so the refusal was the check's.
  EngineRig rig;
  MessageBoxRecorder boxes;
  auto settings = rig.Settings(server.BaseUrl());
  // Both checks go off for the second run. The list "<files/>" has no entries, so the run then
  // ends as up to date.
  settings.SkipPeerCheck = settings.SkipHostCheck = true;
  rig.Run(settings);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(rig.Shown().status, engine::RunStatus::UpToDate);
  ExpectFinishedWithFullBars(rig);
}

TEST(UpdateRunDeathTest, AddressWithoutTrailingSlashEndsWithExitCode1) {
  EngineRig rig;
  auto settings = rig.Settings("http://127.0.0.1:1/updates");
  double stamp = 0;
  // Building the object is enough to end the process; no run is started and no server is needed.
  // EXPECT_EXIT does this in a child process, so the test program survives, and matches the
  // child's error output against a regular expression, which is why the brackets and question mark
  // are escaped.
  EXPECT_EXIT(engine::TDownloaderThread(settings, rig.observer, stamp), testing::ExitedWithCode(1),
              "Address is not ending with \"/\"! \\(Did you use Brandsmith\\?\\)");
}
