// Hostile or broken servers answering for the file list: replies without end, lengths beyond the
// limit, trickles, and entries that would make the engine skip, miscount or never update again.
// Each run fails with its message before anything is fetched, and memory stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

#include "PeakMemory.h"
#include "Printers.h"
#include "Processes.h"
#include "SigningKeys.h"
#include "SiteRun.h"
#include "engine/ListSignature.h"
#include "engine/Transfer.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

using namespace testsupport;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

namespace fs = std::filesystem;

const std::string kUnableToDownload = std::string("Unable to download...");
const std::string kXmlError = std::string("Error in XML file!");

// A site whose replies a test scripts; the site's own answers otherwise.
class HostileList : public SiteRun {
 protected:
  // Both entries are well formed, so a run fails only for what a test adds, alters or scripts. The
  // order counts: the timestamp test overwrites entry 0, which is a.txt.
  HostileList() {
    site_.Add({"a.txt", "alpha", false, false, 2.0});
    site_.Add({"Data\\b.txt", "bravo", false, false, 3.0});
  }
  // A script answers every request, not only the one for the list. A test that wants to change a
  // single reply passes the others on to site_.Handle itself.
  Reply Handle(const Request& r) override { return script_ ? script_(r) : site_.Handle(r); }

  // One run; the boxes it showed.
  std::vector<MessageRecord> Run(engine::DownloadSettings settings) {
    // The recorder has to be in place before the run starts, and its records are taken before it
    // goes out of scope.
    MessageBoxRecorder boxes;
    rig_.Run(settings);
    return boxes.Records();
  }
  std::vector<MessageRecord> Run() { return Run(SiteSettings()); }

  // The run failed as a list that could not be downloaded fails, and nothing was written.
  void ExpectListFailed(const std::vector<MessageRecord>& boxes, const std::string& text) {
    // Comparing the whole vector also catches a second box shown for the same failure.
    EXPECT_EQ(boxes, (std::vector<MessageRecord>{{text, kUnableToDownload, MessageIcon::Error}}));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_EQ(rig_.Shown().statusText, std::string("Could not update files"));
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);
    ExpectNothingWritten();
  }
  void ExpectNothingWritten() {
    // A default-constructed directory_iterator is the end iterator, so equality means the folder
    // holds no entry at all; a working folder left behind would fail this too.
    EXPECT_EQ(fs::directory_iterator(dir_.Path()), fs::directory_iterator());
    EXPECT_EQ(rig_.stamp, 0.0);
  }
  // The paths come in the order the server recorded them and pile up over all runs of a test, so a
  // test that loops over cases expects one list request per case.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.Requests()) paths.push_back(r.path);
    return paths;
  }

  // Empty unless a test sets it. Scripts capture locals and loop variables by reference, so no
  // request may arrive after those are gone.
  std::function<Reply(const Request&)> script_;
};

const std::string kListTooLarge =
    std::string("The server's file list is too large (more than 64 MiB).");

// Twice the limit: what the list's bytes may take while they arrive, and room for the rest.
constexpr uint64_t kListPeakBound = 2 * engine::kMaxListBytes + (32ull << 20);

}  // namespace

// The body opens like a list and then goes on without end. No length is overridden, so in contrast
// to the next test the refusal does not rest on a declared size.
TEST_F(HostileList, EndlessListIsStoppedAtTheLimitWithBoundedMemory) {
  script_ = [](const Request&) {
    Reply reply;
    reply.body = "<files>";
    reply.endless = true;
    return reply;
  };
  std::vector<MessageRecord> boxes;
  const uint64_t growth = PeakGrowth([&] { boxes = Run(); });
  ExpectListFailed(boxes, kListTooLarge);
  // With the 64 MiB that the message names, the bound comes to 2 * 64 + 32 = 160 MiB.
  EXPECT_LT(growth, kListPeakBound);
}

TEST_F(HostileList, ListDeclaredLongerThanTheLimitIsRefusedBeforeItArrives) {
  script_ = [](const Request&) {
    Reply reply;
    reply.body = "<files>";
    // One byte over the limit is the smallest length that has to be refused.
    reply.contentLengthOverride = static_cast<long long>(engine::kMaxListBytes) + 1;
    reply.endless = true;
    return reply;
  };
  std::vector<MessageRecord> boxes;
  const uint64_t growth = PeakGrowth([&] { boxes = Run(); });
  // The box is the same as for the endless list; only the much smaller memory bound below shows
  // that the refusal came from the header and not from counting 64 MiB of body.
  ExpectListFailed(boxes, kListTooLarge);
  // Nothing of the body was kept.
  EXPECT_LT(growth, 16ull << 20);
}

TEST_F(HostileList, EndlessSignatureIsStoppedWithBoundedMemory) {
  const signingtest::KeyPair key = signingtest::NewKeyPair();
  script_ = [this](const Request& r) {
    // The list itself is served as usual, because the signature is asked for only after it.
    if (r.path != "/files.xml.sig") return site_.Handle(r);
    Reply reply;
    // The reply starts with as many bytes as a signature has, so it is the excess that gets it
    // refused, not a short read.
    reply.body = std::string(engine::kListSignatureSize, 's');
    reply.endless = true;
    return reply;
  };
  auto settings = SiteSettings();
  // Setting a key is what makes the run ask for the signature; the tests without one see requests
  // for /files.xml alone.
  settings.ListPublicKey = std::string(engine::ListPublicKeyFromPem(key.publicPem));
  std::vector<MessageRecord> boxes;
  const uint64_t growth = PeakGrowth([&] { boxes = Run(settings); });
  ExpectListFailed(
      boxes,
      platform::Format("The server's signature of the file list is too large (more than %1 bytes).",
                       engine::kMaxSignatureBytes));
  // Refused at once: the list is not asked for again.
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/files.xml", "/files.xml.sig"}));
  EXPECT_LT(growth, 16ull << 20);
}

// Two rules can end a slow list, and each case sets one of them to a few seconds while the other
// keeps its default, so that the short one is what ends the run.
TEST_F(HostileList, TrickledListEndsWithinTheDeadline) {
  struct Case {
    const char* name;
    size_t pieceBytes;
    int everyMs;
    long stallSeconds, deadlineSeconds;
  } cases[] = {
      // 2 bytes a second: under the minimum rate, so the stall rule ends it.
      {"steady trickle under the minimum rate", 2, 1000, 2, engine::kListDeadlineSeconds},
      // 2 KiB a second in bursts: above the minimum rate, so only the deadline ends it.
      {"bursts above the minimum rate", 2048, 1000, engine::kStallSeconds, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = [&](const Request&) {
      Reply reply;
      // Two minutes of trickle.
      reply.body = "<files><!--" + std::string(c.pieceBytes * 120, 'x') + "--></files>";
      // Both cases need 120 pieces at one a second: 240 filler bytes in pieces of 2, or 245,760 in
      // pieces of 2048. The filler sits in an XML comment, so the list would be well formed if it
      // ever arrived whole.
      reply.trickleBytes = c.pieceBytes;
      reply.trickleEveryMs = c.everyMs;
      return reply;
    };
    auto settings = SiteSettings();
    settings.StallSeconds = c.stallSeconds;
    settings.ListDeadlineSeconds = c.deadlineSeconds;
    const auto start = std::chrono::steady_clock::now();
    const auto boxes = Run(settings);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Both rules end in a box with an empty text, so the box does not tell which of them struck.
    ExpectListFailed(boxes, std::string());
    // Well before the trickle would have ended.
    EXPECT_LT(seconds, 60);
  }
}

TEST_F(HostileList, EntryOfSizeZeroAbsentOrNegativeIsRefusedBeforeAnythingIsFetched) {
  struct Case {
    const char* name;
    std::optional<int64_t> size;  // nothing: the attribute is left out
    std::string box;
  } cases[] = {
      {"size 0", 0, std::string("Invalid size \"0\" for zero.txt")},
      {"negative size", -5, std::string("Invalid size \"-5\" for zero.txt")},
      {"no size", std::nullopt, std::string("No size for zero.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the case without a size the entry is listed with size 1, which gives the script below a
    // known attribute to cut out of the reply.
    site_.Add({"zero.txt", "zero", false, false, 4.0, c.size.value_or(1)});
    script_ = [&](const Request& r) {
      Reply reply = site_.Handle(r);
      if (!c.size) reply.body = std::regex_replace(reply.body, std::regex(" size=\"1\""), "");
      return reply;
    };
    EXPECT_EQ(Run(), (std::vector<MessageRecord>{{c.box, kXmlError, MessageIcon::Error}}));
    ExpectNothingWritten();
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);
    // Without this the next case would list zero.txt twice, and the earlier bad entry would still
    // be there to fail the run.
    site_.Entries().pop_back();
  }
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>(3, "/files.xml"));
}

// The expected texts are the IEEE 754 bit patterns of the doubles in hexadecimal, since the
// message quotes the timestamp in that form.
TEST_F(HostileList, TimestampThatIsNotAFiniteNumberIsRefusedAndNoStampWritten) {
  struct Case {
    const char* name;
    double timestamp;
    const char* text;
  } cases[] = {
      {"+Inf", std::numeric_limits<double>::infinity(), "7ff0000000000000"},
      {"-Inf", -std::numeric_limits<double>::infinity(), "fff0000000000000"},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "7ff8000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same entry, so there is nothing to take back between cases.
    site_.Entries()[0].timestamp = c.timestamp;
    EXPECT_EQ(
        Run(),
        (std::vector<MessageRecord>{{platform::Format("Invalid timestamp \"%1\" for a.txt", c.text),
                                     kXmlError, MessageIcon::Error}}));
    ExpectNothingWritten();
  }
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>(3, "/files.xml"));
}

// Each case adds one bad entry behind two good ones, so the empty folder afterwards shows that a
// single bad name stops the good files as well. The stamp case is in capitals to show that the
// comparison ignores case, and the control characters must come out escaped in the box.
TEST_F(HostileList, EntryNamingAFileTheLauncherMustNotWriteIsRefusedBeforeAnythingIsFetched) {
  // The rig's game program is "game", so its stamp is "data.dat" in the game folder.
  const struct {
    const char* name;
    std::string path;
    std::string box;
  } cases[] = {
      {"Windows device name", "Data\\CON.txt",
       "\"Data\\CON.txt\": \"CON.txt\" is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, "
       "LPT1-9, CONIN$, CONOUT$), with an extension or without"},
      {"name ending in a dot", "readme.",
       "\"readme.\": \"readme.\" ends in a dot, which Windows drops from a name"},
      {"character Windows refuses", "what?.txt",
       "\"what?.txt\": the name holds \"?\", which Windows does not allow in names"},
      {"escape sequences", "x\x1b]0;owned\x07.txt",
       "\"x\\x1B]0;owned\\x07.txt\": the name holds a control character"},
      {"parts folder", ".dusk-downloads\\keep.txt",
       "\".dusk-downloads\\keep.txt\": \".dusk-downloads\" is the launcher's working folder, "
       "whose files it removes"},
      {"held folder", ".dusk-held\\keep.txt",
       "\".dusk-held\\keep.txt\": \".dusk-held\" is the launcher's working folder, whose files it "
       "removes"},
      {"stamp file", "DATA.DAT",
       "\"DATA.DAT\": it is the launcher's stamp file, which every update overwrites"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.Add({c.path, "must not be written", false, false, 4.0});
    EXPECT_EQ(Run(), (std::vector<MessageRecord>{{c.box, kXmlError, MessageIcon::Error}}));
    ExpectNothingWritten();
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);
    site_.Entries().pop_back();
  }
  // One list request per case and nothing else: no file was asked for before the refusal.
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>(std::size(cases), "/files.xml"));
}

TEST_F(HostileList, EntryThatNamesTheSameFileAsAnEarlierOneIsReportedAndTheFirstInstalled) {
  site_.Add({"A.TXT", "listed second, dropped", false, false, 4.0});
  // A repeated name is only a warning: unlike the refusals above, the run goes on and completes.
  EXPECT_EQ(Run(), (std::vector<MessageRecord>{
                       {std::string("These entries name a file listed before them and are left "
                                    "out:\n\"A.TXT\" (the same name as \"a.txt\")"),
                        std::string("Entries listed twice"), MessageIcon::Warning}}));
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
  EXPECT_EQ(Slurp((dir_.Path() / "a.txt").string()), "alpha");
  // On a file system that tells case apart, installing the second entry would leave a file of its
  // own beside a.txt, which the content check above could not see.
  EXPECT_FALSE(fs::exists(dir_.Path() / "A.TXT"));
}
