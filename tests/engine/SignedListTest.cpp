// A launcher that carries a list key acts only on a list signed with it.
#include <gtest/gtest.h>

#include <utility>

#include "Printers.h"
#include "SigningKeys.h"
#include "SiteRun.h"
#include "engine/ListFreshness.h"
#include "engine/ListSignature.h"
#include "engine/Stamp.h"
#include "platform/MessageBox.h"

using namespace testsupport;

namespace {

// Runs the launcher against a test site whose list may carry a signature, a serial and an expiry,
// and checks when the list is acted on. The fixture serves signature_ beside the list, and Run
// hands the key or keys over through the settings. A test fixes the list's content, signs that
// exact text, runs, and then reads the message boxes, a.txt and the serial record in the game
// folder. Content has to be settled before signing, because a later change makes the signature one
// of another list. The tests at the end call the time, serial and root-attribute readers directly,
// without a run.
class SignedListTest : public SiteRun {
 protected:
  SignedListTest() { site_.Add({"a.txt", "alpha"}); }
  // Reads signature_ when the request arrives, so a test can change it between runs on the same
  // server. An empty one answers 404, as a site without a signature file would.
  Reply Handle(const Request& r) override {
    if (r.path == "/files.xml.sig") {
      if (signature_.empty()) return Reply{404, "not found"};
      return Reply{200, signature_};
    }
    return site_.Handle(r);
  }
  void Run(const std::string& key) {
    auto settings = SiteSettings();
    settings.ListPublicKey = std::string(key);
    rig_.Run(settings);
  }
  // Looks through the requests the server has recorded so far, not just those of the last run.
  bool SignatureRequested() const {
    for (const auto& r : server_.Requests()) {
      if (r.path == "/files.xml.sig") return true;
    }
    return false;
  }

  // Serves the site's list with `attributes` in its root element, signed with the launcher's key.
  void ServeSigned(const std::string& attributes) {
    // The attributes go in first because they are part of the signed text.
    site_.SetRootAttributes(attributes);
    signature_ = engine::SignList(site_.ListXml(), key_.privatePem);
  }
  std::string RecordPath() const { return dir_ / engine::kListSerialRecordName; }
  std::string StampPath() const { return dir_ / engine::kStampName; }

  std::string signature_;
  // Must stay declared before publicHex_, whose initializer reads it; members are initialized in
  // declaration order.
  signingtest::KeyPair key_ = signingtest::NewKeyPair();
  std::string publicHex_ = engine::ListPublicKeyFromPem(key_.publicPem);  // as settings carry it
};

}  // namespace

TEST_F(SignedListTest, ListSignedWithTheKeyIsActedOn) {
  signature_ = engine::SignList(site_.ListXml(), key_.privatePem);
  platform::MessageBoxRecorder boxes;
  Run(publicHex_);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
}

TEST_F(SignedListTest, ListWithoutAGoodSignatureIsRefusedBeforeAnythingIsWritten) {
  const signingtest::KeyPair other = signingtest::NewKeyPair();
  // The third case signs with the right key but over the list plus one space, so it shows that the
  // signature covers the exact bytes and not merely the signer.
  struct Case {
    const char* name;
    std::string signature;
  } cases[] = {
      {"no signature on the server", ""},
      {"signed with another key", engine::SignList(site_.ListXml(), other.privatePem)},
      {"signature of another list", engine::SignList(site_.ListXml() + " ", key_.privatePem)},
      {"not a signature", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signature_ = c.signature;
    platform::MessageBoxRecorder boxes;
    Run(publicHex_);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].caption, std::string("Untrusted file list"));
    // Only the start is compared, since the reason after the colon can differ between the cases.
    EXPECT_TRUE(boxes.Records()[0].text.starts_with(
        std::string("The file list is not signed by this game's publisher: ")));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);
  }
}

TEST_F(SignedListTest, LauncherWithoutAKeyIgnoresSignatures) {
  // signature_ is still empty, so a request for it would get 404. The run succeeds without asking.
  Run("");
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  EXPECT_FALSE(SignatureRequested());
}

// The UTC time `seconds` from now, as a list's "expires" attribute.
std::string ExpiresIn(int64_t seconds) {
  // A negative count gives a past time. The clock is read when the attribute text is built, so a
  // case needs a margin larger than the time the table takes to run.
  return "expires=\"" + engine::UtcTimeText(engine::UtcNow() + seconds) + "\"";
}

// Each case starts from a chosen record, serves a properly signed list and checks both the outcome
// and the record afterwards. The expiry cases place the tolerance between 10 minutes, which is
// accepted, and 2 hours, which is refused.
TEST_F(SignedListTest, ListIsActedOnOnlyWhenNoOlderThanTheAcceptedOneAndNotExpired) {
  const std::string refusedStart = "The file list";
  struct Case {
    const char* name;
    // No value means there is no record file; an empty string means the file exists but holds
    // nothing. Both let serial 3 be accepted and recorded as "3\n".
    std::optional<std::string> record;  // the launcher's record before the run
    std::string attributes;             // the list's root attributes
    bool accepted;
    std::optional<std::string> recordAfter;
    std::vector<std::string> told;  // in the refusal's text
  } cases[] = {
      {"older serial after a newer one", "7\n", "serial=\"5\"", false, "7\n", {"5", "7"}},
      {"same serial", "7\n", "serial=\"7\"", true, "7\n", {}},
      {"higher serial raises the record", "7\n", "serial=\"9\"", true, "9\n", {}},
      {"no serial once one was recorded", "7\n", "", false, "7\n", {"no serial", "7"}},
      {"no serial and none recorded (today's lists)", std::nullopt, "", true, std::nullopt, {}},
      {"first serial is recorded", std::nullopt, "serial=\"3\"", true, "3\n", {}},
      {"damaged record starts trust afresh", "seven", "serial=\"3\"", true, "3\n", {}},
      {"empty record starts trust afresh", "", "serial=\"3\"", true, "3\n", {}},
      {"expired beyond the tolerance",
       "7\n",
       "serial=\"8\" " + ExpiresIn(-2 * 3600),
       false,
       "7\n",
       {"expired at "}},
      {"expired within the tolerance",
       "7\n",
       "serial=\"8\" " + ExpiresIn(-10 * 60),
       true,
       "8\n",
       {}},
      {"expiry ahead", std::nullopt, "serial=\"8\" " + ExpiresIn(86400), true, "8\n", {}},
      {"serial that is no number",
       std::nullopt,
       "serial=\"12a\"",
       false,
       std::nullopt,
       {"serial \"12a\""}},
      {"expiry that is no UTC time",
       std::nullopt,
       "serial=\"8\" expires=\"2030-02-30T00:00:00Z\"",
       false,
       std::nullopt,
       {"expiry \"2030-02-30T00:00:00Z\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the previous case's record has to go before this one's is
    // written.
    std::filesystem::remove(RecordPath());
    if (c.record) WriteFile(RecordPath(), *c.record);
    WriteFile(dir_ / "a.txt", "old alpha");
    // The value 1.0 is a marker: a refused run must leave the stamp file holding it.
    engine::WriteStamp(StampPath(), 1.0);
    rig_.stamp = 0;  // a full check: only a refusal leaves "old alpha" in place
    ServeSigned(c.attributes);
    // The server's request log grows over the cases, so a single case is judged by the difference.
    const size_t requestsBefore = server_.Requests().size();
    platform::MessageBoxRecorder boxes;
    Run(publicHex_);
    if (c.accepted) {
      EXPECT_TRUE(boxes.Records().empty());
      EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
      EXPECT_EQ(rig_.Shown().status, engine::RunStatus::DownloadComplete);
    } else {
      ASSERT_EQ(boxes.Records().size(), 1u);
      EXPECT_EQ(boxes.Records()[0].caption, std::string("Untrusted file list"));
      const std::string text = boxes.Records()[0].text;
      EXPECT_TRUE(text.starts_with(refusedStart)) << text;
      for (const std::string& part : c.told) EXPECT_NE(text.find(part), std::string::npos) << text;
      EXPECT_EQ(ReadFile(dir_ / "a.txt"), "old alpha");
      // Starting from 0 keeps a stamp that was not read from passing for the 1.0 written above.
      double stamp = 0;
      engine::ReadStamp(StampPath(), stamp);
      EXPECT_EQ(stamp, 1.0);
      EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
      EXPECT_TRUE(rig_.Shown().buttonsEnabled);
      // The list and its signature, nothing more.
      EXPECT_EQ(server_.Requests().size() - requestsBefore, 2u);
    }
    if (c.recordAfter) {
      EXPECT_EQ(ReadFile(RecordPath()), *c.recordAfter);
    } else {
      EXPECT_FALSE(std::filesystem::exists(RecordPath()));
    }
  }
}

// Two lists with serial 10 fail for different reasons, one on its entries and one on its
// signature. Had either raised the record to 10, the valid list with serial 8 at the end would be
// refused as older.
TEST_F(SignedListTest, RecordIsRaisedOnlyByAListThatPassedEveryCheck) {
  WriteFile(RecordPath(), "7\n");
  // Signed with the key, fresh, but the reader refuses an entry of it.
  site_.Add({"../outside.txt", "escape"});
  ServeSigned("serial=\"10\"");
  {
    platform::MessageBoxRecorder boxes;
    Run(publicHex_);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].caption, std::string("Error in XML file!"));
  }
  EXPECT_EQ(ReadFile(RecordPath()), "7\n");
  // Serial 10 with a signature that does not verify.
  site_.Entries().pop_back();
  site_.SetRootAttributes("serial=\"10\"");
  // Signed with a key pair made on the spot, which the launcher does not know.
  signature_ = engine::SignList(site_.ListXml(), signingtest::NewKeyPair().privatePem);
  {
    platform::MessageBoxRecorder boxes;
    Run(publicHex_);
  }
  EXPECT_EQ(ReadFile(RecordPath()), "7\n");
  // So a genuine list with serial 8 is still taken.
  ServeSigned("serial=\"8\"");
  platform::MessageBoxRecorder boxes;
  Run(publicHex_);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  // The record went from 7 to 8, so the two failed runs left no trace in it.
  EXPECT_EQ(ReadFile(RecordPath()), "8\n");
}

TEST_F(SignedListTest, ListSignedWithEitherOfTwoKeysIsActedOnAndWithAThirdIsNot) {
  const signingtest::KeyPair next = signingtest::NewKeyPair();
  // Several keys are passed as one string, separated by a space.
  const std::string keys = publicHex_ + " " + engine::ListPublicKeyFromPem(next.publicPem);
  // key_ is not const here while next is. as_const makes both pointers the same type, without
  // which the braced list would not compile.
  for (const signingtest::KeyPair* signer : {&std::as_const(key_), &next}) {
    signature_ = engine::SignList(site_.ListXml(), signer->privatePem);
    platform::MessageBoxRecorder boxes;
    // Removes the file fetched in the previous pass, so its presence afterwards is this run's
    // doing.
    std::filesystem::remove(dir_ / "a.txt");
    Run(keys);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  }
  signature_ = engine::SignList(site_.ListXml(), signingtest::NewKeyPair().privatePem);
  platform::MessageBoxRecorder boxes;
  std::filesystem::remove(dir_ / "a.txt");
  Run(keys);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
}

TEST_F(SignedListTest, LauncherWithoutAKeyIgnoresSerialAndExpiry) {
  WriteFile(RecordPath(), "7\n");
  // With a key, this list would be refused twice over: serial 1 is below the recorded 7, and it
  // expired 30 days ago.
  site_.SetRootAttributes("serial=\"1\" " + ExpiresIn(-30 * 86400));
  platform::MessageBoxRecorder boxes;
  Run("");
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
  // Without a key the record is neither raised nor lowered.
  EXPECT_EQ(ReadFile(RecordPath()), "7\n");
}

TEST(ListFreshnessText, UtcTimesAndSerialsReadAsWrittenAndNothingElse) {
  EXPECT_EQ(engine::UtcTimeFromText("2000-01-01T00:00:00Z"), 946684800);
  EXPECT_EQ(engine::UtcTimeFromText("2024-02-29T23:59:59Z"), 1709251199);
  // These are the epoch itself, the leap day 2000-02-29 and the last second of 2099, each written
  // as text and read back.
  for (const int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{4102444799}}) {
    EXPECT_EQ(engine::UtcTimeFromText(engine::UtcTimeText(t)), t) << engine::UtcTimeText(t);
  }
  // Refused are a leap day in a common year, hour 24, a space for the T, a missing Z, an offset, a
  // time before 1970, a one-digit month and no text.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01 00:00:00Z",
                          "2024-01-01T00:00:00", "2024-01-01T00:00:00+01:00",
                          "1969-12-31T23:59:59Z", "2024-1-01T00:00:00Z", ""}) {
    EXPECT_FALSE(engine::UtcTimeFromText(bad)) << bad;
  }
  // The greatest 64-bit value is accepted; the list below holds the next number up, which must be
  // refused and not wrap round to 0.
  EXPECT_EQ(engine::SerialFromText("18446744073709551615"), UINT64_MAX);
  // Leading zeros are decimal padding, not a sign of octal.
  EXPECT_EQ(engine::SerialFromText("0042"), 42u);
  for (const char* bad : {"18446744073709551616", "-1", "+1", "1 ", "0x10", ""}) {
    EXPECT_FALSE(engine::SerialFromText(bad)) << bad;
  }
}

TEST(ListFreshnessText, RootAttributesAreReadWhateverComesBeforeAndInsideTheRootsStartTag) {
  // Some lists hold a decoy. The serial 1 inside the comment must lose to the root's 7, and the
  // serial 3 on a child element must not count, so that list has none. The escape &#56; is the
  // digit 8.
  const struct {
    const char* name;
    std::string list;
    std::optional<uint64_t> serial;
  } cases[] = {
      {"publisher's list",
       "<?xml version=\"1.0\"?>\n<files newest=\"1\" serial=\"5\">\n<normal/>\n</files>\n", 5},
      {"\">\" inside a value", "<files publisher=\"a > b\" serial='6'><normal/></files>", 6},
      {"comment and instruction first",
       "\xEF\xBB\xBF<!-- <files serial=\"1\"> --><?pi x?><files serial=\"7\"/>", 7},
      {"escaped value", "<files serial=\"&#56;\"></files>", 8},
      {"document type first", "<!DOCTYPE files><files serial=\"9\"><normal path=\"a\"/></files>",
       9},
      {"no serial", "<files newest=\"1\"><normal serial=\"3\"/></files>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case, so a serial from the case before cannot be taken for this one's.
    engine::ListFreshness freshness;
    platform::String problem;
    ASSERT_TRUE(engine::ReadListFreshness(c.list, freshness, problem)) << problem;
    EXPECT_EQ(freshness.serial, c.serial);
  }
  engine::ListFreshness freshness;
  platform::String problem;
  // The root's start tag is never closed, so the attributes cannot be trusted to be complete: the
  // reader fails and says why.
  EXPECT_FALSE(engine::ReadListFreshness("<files serial=\"5\"", freshness, problem));
  EXPECT_FALSE(problem.empty());
}
