// Hostile servers: certificates that must not be trusted, redirects that must not be followed, and
// lists that name files outside the game folder.
#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "WorkingFolder.h"
#include "engine/Fetcher.h"
#include "platform/MessageBox.h"

using namespace testsupport;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<MessageRecord> boxes;
  engine::RunStatus status = engine::RunStatus::CheckingFiles;
};

// One update run against `address` from the empty folder `folder`.
Outcome RunAgainst(const std::string& address, const fs::path& folder, bool skipPeer = false,
                   bool skipHost = false) {
  WorkingFolder working(folder);
  EngineRig rig;
  auto settings = rig.Settings(address);
  settings.GameFolder = folder.string() + "/";
  settings.SkipPeerCheck = skipPeer;
  settings.SkipHostCheck = skipHost;
  MessageBoxRecorder boxes;
  rig.Run(settings);
  return {boxes.Records(), rig.Shown().status};
}

bool IsEmptyFolder(const fs::path& folder) {
  return fs::directory_iterator(folder) == fs::directory_iterator();
}

const MessageRecord kRefused{std::string(), std::string("Unable to download..."),
                             MessageIcon::Error};

}  // namespace

// The untrusted certificate is UpdateRun.HttpsServerWithUntrustedCertificateIsRefused.
TEST(HostileServer, CertificateForAnotherHostOrExpiredIsRefused) {
  const struct {
    const char* name;
    Certificate certificate;
    // The check that still refuses with the other one switched off.
    bool skipPeer, skipHost;
  } cases[] = {
      {"issued to another host name", MakeSelfSignedCertificate("updates.example.org"), true,
       false},
      {"expired yesterday", MakeSelfSignedCertificate("127.0.0.1", -30, -1), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestServer server([](const Request&) { return Reply{200, "<files/>"}; }, &c.certificate);
    Outcome outcome = RunAgainst(server.BaseUrl(), dir.Path());
    EXPECT_EQ(outcome.boxes, std::vector<MessageRecord>{kRefused});
    EXPECT_EQ(outcome.status, engine::RunStatus::Failed);
    outcome = RunAgainst(server.BaseUrl(), dir.Path(), c.skipPeer, c.skipHost);
    EXPECT_EQ(outcome.boxes, std::vector<MessageRecord>{kRefused});
    // The same server is read once both checks are off, so the refusals were the checks'.
    outcome = RunAgainst(server.BaseUrl(), dir.Path(), true, true);
    EXPECT_TRUE(outcome.boxes.empty());
    EXPECT_EQ(outcome.status, engine::RunStatus::UpToDate);
    EXPECT_TRUE(IsEmptyFolder(dir.Path()));
  }
}

TEST(HostileServer, RedirectsToAnotherServerAreNotFollowed) {
  Site site;
  site.Add({"Data\\world.pak", "world", false, false, 1.0, engine::SingleFileLimit + 1});
  site.Add({"a.txt", "alpha"});
  TestServer other([&](const Request& r) { return site.Handle(r); });
  const auto redirect = [&](const Request& r) {
    Reply reply;
    reply.status = 302;
    reply.headers.push_back({"Location", other.BaseUrl() + r.path.substr(1)});
    return reply;
  };

  // The list itself is redirected: the empty reply is no list.
  {
    TempDir dir;
    TestServer server(redirect);
    const Outcome outcome = RunAgainst(server.BaseUrl(), dir.Path());
    EXPECT_EQ(outcome.boxes, (std::vector<MessageRecord>{{std::string("No document element found"),
                                                          std::string("Error in XML file!"),
                                                          MessageIcon::Error}}));
    EXPECT_TRUE(IsEmptyFolder(dir.Path()));
  }
  // The list is served, its large file and its batch are redirected: neither is fetched. Both
  // are in flight together; the one that ends first fails the fetch with its box.
  {
    TempDir dir;
    TestServer server(
        [&](const Request& r) { return r.path == "/files.xml" ? site.Handle(r) : redirect(r); });
    const Outcome outcome = RunAgainst(server.BaseUrl(), dir.Path());
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].caption, std::string("Unable to download..."));
    EXPECT_TRUE(outcome.boxes[0].text == std::string("Data\\world.pak") ||
                outcome.boxes[0].text.starts_with(std::string("a.txt\n")))
        << outcome.boxes[0].text;
    EXPECT_EQ(outcome.status, engine::RunStatus::Failed);
    EXPECT_FALSE(fs::exists(dir / "Data/world.pak"));
  }
  EXPECT_TRUE(other.Requests().empty());
}

TEST(HostileServer, ListNamingAPathOutsideTheFolderIsRefusedBeforeAnythingIsWritten) {
  for (const std::string outside : {"..\\x", "Data\\..\\..\\x", "\\x", "C:\\x", "/etc/x"}) {
    SCOPED_TRACE(outside);
    // The game folder sits in a folder of its own, so that "x" beside it is this test's alone.
    TempDir dir;
    const fs::path game = dir.Path() / "game";
    fs::create_directory(game);
    Site site;
    site.Add({"good.txt", "good"});
    site.Add({outside, "evil"});
    TestServer server([&](const Request& r) { return site.Handle(r); });
    const Outcome outcome = RunAgainst(server.BaseUrl(), game);
    EXPECT_EQ(outcome.boxes,
              (std::vector<MessageRecord>{
                  {std::string(outside), std::string("Error in XML file!"), MessageIcon::Error}}));
    EXPECT_TRUE(IsEmptyFolder(game));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/files.xml");
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
  }
}
