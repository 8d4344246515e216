// download.php and the static site, under PHP's built-in server (serve.sh) and under nginx with
// PHP-FPM, all started by the tests on 127.0.0.1 and stopped at the end.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "EngineRig.h"
#include "Processes.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "engine/Fetcher.h"
#include "platform/MessageBox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::FreePort;
using testsupport::Slurp;
using testsupport::TempDir;
using testsupport::WaitUntilConnectable;
using testsupport::WriteFile;

// Both the tests' own commands and the configuration templates take their paths from here:
// serve.sh, serve-nginx.sh, router.php, download.php and render-config.sh. DUSK_SOURCE_DIR has to
// be a string literal set by the build, since it is joined to "/server" at compile time.
const std::string kServerDir = DUSK_SOURCE_DIR "/server";

// ---------------------------------------------------------------------------------------------
// Processes

// ---------------------------------------------------------------------------------------------
// HTTP

struct Reply {
  // Stays 0 when no response arrives at all, so a failed transfer also fails the caller's status
  // check.
  long status = 0;
  std::string body;
  std::string contentType;
  std::map<std::string, std::string> headers;  // names in lower case
};

// libcurl calls this once per complete header line, with data that is not zero-terminated, hence
// the explicit length. Lines without a colon, such as the status line and the blank line at the
// end, are passed over. A header sent twice keeps its last value.
size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive, and servers differ in how they write them. With one
    // spelling in the map, the tests can look up "etag" or "content-range" directly.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    // An empty value puts the end before the start: in "X-Empty:\r\n" the colon is at 7, start is
    // 8 (the "\r") and end is 7, so the value becomes "". For "ETag: abc\r\n" start is 6 and end
    // is 8, which gives "abc".
    const size_t start = line.find_first_not_of(' ', colon + 1);
    const size_t end = line.find_last_not_of("\r\n");
    (*static_cast<std::map<std::string, std::string>*>(target))[name] =
        start == std::string::npos || end < start ? "" : line.substr(start, end - start + 1);
  }
  // Returning any other number than the bytes passed in makes libcurl abort the transfer, so lines
  // that are ignored count as taken too.
  return size * count;
}

// A body arrives in as many pieces as libcurl likes, so each is appended to what came before.
// Bytes are kept as they are, zeros included, because replies hold bzip2 data.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Sends a GET, or a POST when postBody is given, and gathers status, headers and body in a Reply.
// A transfer error is a non-fatal test failure: the function still cleans up and returns whatever
// was received, so callers can go on to their own checks. The body pointed to must stay alive
// until the call returns.
Reply Fetch(const std::string& url, const std::string* postBody = nullptr,
            const std::vector<std::string>& requestHeaders = {}) {
  CURL* curl = curl_easy_init();
  Reply reply;
  curl_slist* headers = nullptr;
  for (const std::string& h : requestHeaders) headers = curl_slist_append(headers, h.c_str());
  // The list stays null when no headers were asked for, which leaves libcurl's defaults in place.
  // libcurl does not copy the list, so it is freed only after the transfer is over.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // libcurl would otherwise remove the dot segments itself, and the tests for addresses outside
  // the site would only ask for ordinary ones inside it.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // send "/../" as written
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  // Limits the whole transfer to 60 seconds, so that a server that hangs makes the test fail
  // instead of blocking the run.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (postBody) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes. The size is passed separately so that
    // it does not look for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  }
  const CURLcode result = curl_easy_perform(curl);
  EXPECT_EQ(result, CURLE_OK) << url << ": " << curl_easy_strerror(result);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The string belongs to the curl handle and is null when the reply had no Content-Type. It has
  // to be copied into the Reply before the handle is cleaned up.
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (type) reply.contentType = type;
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return reply;
}

// Percent-encodes every byte except letters, digits and "-._~": "R&D.map" becomes "R%26D.map" and
// a space becomes "%20". This serves both URL segments and the form field, where a raw "&" or "+"
// in compressed data would change the meaning. The buffer comes from libcurl and must go back
// through curl_free.
std::string Escape(const std::string& bytes) {
  char* escaped = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
  std::string text = escaped;
  curl_free(escaped);
  return text;
}

// The launcher's batch body: "files=" + the escaped bzip2 compression of the name list.
std::string BatchBody(const std::vector<std::string>& names) {
  // Names are joined with "*", so {"a.bz2", "b.bz2"} gives "a.bz2*b.bz2". The separator depends on
  // the list being non-empty, not on the position, so an empty name in first place leaves no
  // trace, while {"a.bz2", ""} gives "a.bz2*".
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : "*") + name;
  return "files=" + Escape(testsupport::Bzip2(list));
}

// A copy's address: the path with "/" separators, each segment escaped, + ".bz2".
std::string CopyUrl(const std::string& base, const std::string& path) {
  std::string url = base;
  size_t start = 0;
  // Only the text between slashes is escaped, because an escaped "/" would no longer separate
  // segments. For "Data/maps/R&D.map" the loop finds slashes at 4 and 9 and adds "Data/" and
  // "maps/"; the last segment then becomes "R%26D.map.bz2".
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    url += Escape(path.substr(start, slash - start)) + "/";
  }
  return url + Escape(path.substr(start)) + ".bz2";
}

// ---------------------------------------------------------------------------------------------
// The site

// A published game, a secret beside the site, and a link in the site that leads to it.
struct Site {
  // Must stay the first member: game and site are computed from its path, and members are
  // initialized in the order they are declared.
  TempDir dir;
  fs::path game = dir.Path() / "game";
  fs::path site = dir.Path() / "site";
  // The expected contents by list path, with "/" separators. The entries cover an empty file, a
  // name with a space and non-ASCII letters, one with "&", and a file of 300003 bytes.
  std::map<std::string, std::string> files = {
      {"readme.txt", "Welcome to Duskhollow.\n"},
      {"empty.dat", ""},
      {"Data/Sub Folder/naïve café.pak", std::string(300000, 'p') + "end"},
      {"Data/maps/R&D.map", "map data"},
  };

  // Writes the game folder, then runs the real publishing tool on it, so the tests serve what an
  // operator would serve. A failed publish throws, because no test can do anything useful without
  // the site.
  Site() {
    for (const auto& [path, content] : files) WriteFile((game / path).string(), content);
    const testsupport::ToolResult r = testsupport::RunTool(
        {PUBLISH_EXE, "-q", game.string(), site.string()}, dir.Path().string());
    if (r.exitCode != 0) throw std::runtime_error("publish failed: " + r.err);
    // The secret is a real bzip2 stream with a copy's ending, so neither its name nor its content
    // would give a reason to refuse it; only its place outside the site does. The link's target is
    // relative to the link's own folder, so "../" leads from the site to the secret beside it.
    WriteFile((dir.Path() / "secret.txt.bz2").string(), testsupport::Bzip2("SECRET"));
    fs::create_symlink("../secret.txt.bz2", site / "escape.bz2");
  }

  // The name of `path` in a batch: the list path with "\" separators + ".bz2".
  static std::string BatchName(std::string path) {
    // "Data/maps/R&D.map" becomes "Data\maps\R&D.map.bz2". The path is taken by value because it
    // is changed in place.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + ".bz2";
  }
};

// ---------------------------------------------------------------------------------------------
// PHP's built-in server through serve.sh

class BuiltInServer : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the tests share one site and one server process. A file that
  // one test puts into the site stays visible to the others until it is removed.
  static void SetUpTestSuite() {
    site_ = new Site;
    std::string address;
    server_ = new Child({"/bin/sh", kServerDir + "/serve.sh", site_->site.string()},
                        (site_->dir.Path() / "serve.log").string(), &address);
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    base_ = address;
    const int port = std::stoi(address.substr(17));
    // The address being printed does not mean that the port accepts connections yet. Without this
    // wait the first test could be refused a connection.
    ASSERT_TRUE(WaitUntilConnectable(port, *server_))
        << Slurp((site_->dir.Path() / "serve.log").string());
  }
  static void TearDownTestSuite() {
    // The server goes before the site because it serves that folder and its log lies beside it.
    delete server_;
    server_ = nullptr;
    delete site_;
    site_ = nullptr;
  }

  // Sends the names exactly as given, without adding ".bz2" or changing separators, so a test can
  // send malformed names too. Use Site::BatchName for the name of a real copy.
  Reply Batch(const std::vector<std::string>& names) {
    const std::string body = BatchBody(names);
    return Fetch(base_ + "download.php", &body);
  }

  static Site* site_;
  static Child* server_;
  static std::string base_;
};

Site* BuiltInServer::site_ = nullptr;
Child* BuiltInServer::server_ = nullptr;
std::string BuiltInServer::base_;

TEST_F(BuiltInServer, BatchOfThreeNamesReturnsThreeStreamsBackToBack) {
  // The order differs from the sorted one, in which "Data/maps/R&D.map" would come before
  // "empty.dat". The checks by index below therefore show that the reply follows the request's
  // order.
  const std::vector<std::string> paths = {"Data/Sub Folder/naïve café.pak", "empty.dat",
                                          "Data/maps/R&D.map"};
  std::vector<std::string> names;
  for (const std::string& p : paths) names.push_back(Site::BatchName(p));
  const Reply reply = Batch(names);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "application/octet-stream");
  std::string rest;
  // Splits the body into its bzip2 streams and leaves whatever follows them in rest. The empty
  // file still counts, since its copy is a complete stream that decodes to nothing.
  const auto decoded = testsupport::DecodeStreams(reply.body, &rest);
  ASSERT_EQ(decoded.size(), 3u);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(decoded[i], site_->files.at(paths[i]));
  EXPECT_EQ(rest, "");
  // Exactly the copies, nothing between them.
  std::string copies;
  for (const std::string& p : paths) copies += Slurp((site_->site / (p + ".bz2")).string());
  EXPECT_EQ(reply.body, copies);
}

// A missing name does not change the status: it stays 200, and the text "Missing" plus the name
// takes the place of the copy. Nothing after it is served, so "empty.dat", which exists, does not
// appear and two streams are decoded instead of three.
TEST_F(BuiltInServer, MissingNameEndsTheReplyAfterTheEarlierCopies) {
  const Reply reply =
      Batch({"readme.txt.bz2", "Data\\maps\\R&D.map.bz2", "Data\\gone.dat.bz2", "empty.dat.bz2"});
  EXPECT_EQ(reply.status, 200);
  std::string rest;
  const auto decoded = testsupport::DecodeStreams(reply.body, &rest);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0], site_->files.at("readme.txt"));
  EXPECT_EQ(decoded[1], site_->files.at("Data/maps/R&D.map"));
  EXPECT_EQ(rest, "Missing Data\\gone.dat.bz2");
}

TEST_F(BuiltInServer, TraversalAttemptsAreRefusedAsMissingAndServeNothingOutside) {
  // The list mixes both separators, absolute paths, percent-encoded dots and separators, a drive
  // letter and an embedded zero byte. That last entry is built with an explicit length, because a
  // plain literal would end at "readme.txt.bz2" and name a real copy.
  const std::vector<std::string> attempts = {
      "..\\secret.txt.bz2",
      "/etc/passwd",
      "a/../../secret.txt.bz2",
      "Data\\..\\..\\secret.txt.bz2",
      "Data/../readme.txt.bz2",  // a ".." segment, even one that stays inside
      "%2e%2e/secret.txt.bz2",
      "..%2Fsecret.txt.bz2",
      "%2e%2e%5csecret.txt.bz2",
      std::string("readme.txt.bz2\0/../../secret.txt.bz2", 37),
      "escape.bz2",  // a link inside the site that leads out of it
      "C:\\secret.txt.bz2",
      "files.xml",  // not a copy
      "",
  };
  // Each name is sent twice: alone, and after a copy that exists. The second request shows that a
  // refused name ends the reply just like a missing one and leaves the copy before it intact. The
  // name must come back unchanged, not decoded or normalized.
  for (const std::string& name : attempts) {
    SCOPED_TRACE(testsupport::Md5Hex(name) + " " + name);
    Reply reply = Batch({name});
    EXPECT_EQ(reply.body, "Missing " + name);
    reply = Batch({"readme.txt.bz2", name});
    std::string rest;
    EXPECT_EQ(testsupport::DecodeStreams(reply.body, &rest).size(), 1u);
    EXPECT_EQ(rest, "Missing " + name);
  }
}

TEST_F(BuiltInServer, RequestsBeyondItsBoundsAreRefusedWithAClearStatus) {
  struct Case {
    const char* name;
    std::string body;
    long status;
    const char* text;
  };
  // A small request that unpacks to 1 GiB. The size check below makes sure the data file is the
  // expected one before the case relies on it.
  const std::string bomb = Slurp(DUSK_SOURCE_DIR "/tests/server/data/zeros-1GiB.bz2");
  ASSERT_EQ(bomb.size(), 785u);
  // Each case breaks one bound. 200001 names is one more than allowed, while the last case stays
  // at exactly 200000 and within the list's length, so it must fail for the repetition alone.
  // "./readme.txt.bz2" shows that repeated copies are recognized by the file they lead to, not by
  // spelling.
  const std::vector<Case> cases = {
      {"missing field", "names=x", 400, "\"files\" is missing"},
      {"not bzip2", "files=" + Escape("plain text"), 400, "not bzip2"},
      {"truncated bzip2", "files=" + Escape(testsupport::Bzip2("readme.txt.bz2").substr(0, 20)),
       400, "not bzip2"},
      {"name list too long", BatchBody({std::string(17 * 1024 * 1024, 'a')}), 413,
       "name list exceeds"},
      {"too many names", BatchBody(std::vector<std::string>(200001, "readme.txt.bz2")), 413,
       "more than 200000 names"},
      {"bzip2 bomb (1 GiB of zeros in 785 bytes)", "files=" + Escape(bomb), 413,
       "name list exceeds"},
      {"a copy named twice", BatchBody({"readme.txt.bz2", "empty.dat.bz2", "readme.txt.bz2"}), 400,
       "readme.txt.bz2 names a copy already named"},
      {"a copy named again in another spelling", BatchBody({"readme.txt.bz2", "./readme.txt.bz2"}),
       400, "./readme.txt.bz2 names a copy already named"},
      {"one copy named as often as a request holds",
       BatchBody(
           std::vector<std::string>(200000, Site::BatchName("Data/Sub Folder/naïve café.pak"))),
       400, "names a copy already named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = Fetch(base_ + "download.php", &c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_NE(reply.body.find(c.text), std::string::npos) << reply.body;
    // Only the start is compared, since a charset may follow the type.
    EXPECT_EQ(reply.contentType.rfind("text/plain", 0), 0u);
  }
  // Without a body Fetch sends a GET, which the batch endpoint answers with 405.
  const Reply get = Fetch(base_ + "download.php");
  EXPECT_EQ(get.status, 405);
  // The server is still there and serves a batch after all of these.
  const Reply after = Batch({"readme.txt.bz2"});
  EXPECT_EQ(testsupport::DecodeStreams(after.body).at(0), site_->files.at("readme.txt"));
}

TEST_F(BuiltInServer, TakesTheLargestBatchTheLauncherSendsAndRefusesOneMore) {
  // The limits come from the launcher's own constants, so the test ties both sides together:
  // changing the launcher's cap without changing the server's makes a case below fail.
  const engine::BatchCap cap = engine::ServerBatchCap;
  struct Case {
    const char* name;
    std::vector<std::string> names;
    long status;
    std::string text;
  };
  // A list holding a single name has no separators, so its length is the name's: listBytes - 4
  // letters plus the 4 of ".bz2" is exactly the limit, and listBytes - 3 is one byte over. The
  // repeated "gone.bz2" is not refused as a duplicate, because it names no copy and the reply ends
  // at the first one.
  const std::vector<Case> cases = {
      {"as many names as a batch holds", std::vector<std::string>(cap.names, "gone.bz2"), 200,
       "Missing gone.bz2"},
      {"one name more", std::vector<std::string>(cap.names + 1, "gone.bz2"), 413,
       "more than " + std::to_string(cap.names) + " names"},
      {"a name list as long as a batch holds",
       {std::string(cap.listBytes - 4, 'n') + ".bz2"},
       200,
       "Missing nnnn"},
      {"one byte more",
       {std::string(cap.listBytes - 3, 'n') + ".bz2"},
       413,
       "name list exceeds " + std::to_string(cap.listBytes) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = Batch(c.names);
    EXPECT_EQ(reply.status, c.status);
    // The server echoes the missing name, which in one case is as long as a whole name list.
    // Looking at the first 200 bytes is enough and keeps a failure message readable.
    EXPECT_NE(reply.body.substr(0, 200).find(c.text), std::string::npos)
        << reply.body.substr(0, 200);
  }
}

// The copies of one reply come to at most 32 MiB (download.php's MAX_REPLY_BYTES): above the
// largest batch a launcher sends, its batch limit plus one copy at its single-file limit.
TEST_F(BuiltInServer, ReplyTakesTheLauncherLargestBatchAndRefusesCopiesBeyondItsCap) {
  constexpr int64_t kMaxReplyBytes = 32 * 1024 * 1024;
  // Both limits are widened to 64 bits before the sum. The assertion below checks the premise of
  // the test: the launcher's largest batch has to fit under the reply's cap.
  const int64_t largestBatch = int64_t{engine::BatchLimit} + engine::SingleFileLimit;
  ASSERT_LE(largestBatch, kMaxReplyBytes);
  // Copies of the sizes wanted (sparse: download.php does not look inside them).
  auto copyOf = [](const std::string& name, int64_t size) {
    const fs::path path = site_->site / "large" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, static_cast<uintmax_t>(size));
    return "large/" + name;
  };
  struct Case {
    const char* name;
    std::vector<std::string> names;
    long status;
    int64_t bodyBytes;
  };
  // The first body is both copies plus the 16 characters of "Missing gone.bz2"; sizeof counts 17
  // with the terminating zero, hence the - 1. The second pair adds up to exactly 33554432 bytes.
  // The third reuses cap-a.bz2 from the second with a partner of 1001 bytes, one too many. A
  // bodyBytes of -1 marks a refusal.
  const std::vector<Case> cases = {
      {"the launcher's largest batch",
       {copyOf("full.bz2", engine::BatchLimit), copyOf("over.bz2", engine::SingleFileLimit),
        "gone.bz2"},
       200,
       largestBatch + int64_t{sizeof "Missing gone.bz2"} - 1},
      {"copies to the cap",
       {copyOf("cap-a.bz2", kMaxReplyBytes - 1000), copyOf("cap-b.bz2", 1000)},
       200,
       kMaxReplyBytes},
      {"one byte beyond the cap", {"large/cap-a.bz2", copyOf("cap-c.bz2", 1001)}, 413, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = Batch(c.names);
    EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
    if (c.bodyBytes >= 0) {
      EXPECT_EQ(static_cast<int64_t>(reply.body.size()), c.bodyBytes);
    } else {
      // The whole body is compared, so no part of a copy may come before the message. The server
      // therefore has to add up the sizes before it sends the first byte.
      EXPECT_EQ(reply.body, "Request too large: the named copies exceed " +
                                std::to_string(kMaxReplyBytes) + " bytes\n");
      EXPECT_EQ(reply.contentType.rfind("text/plain", 0), 0u);
    }
  }
  // The site is shared by the suite, so the large files are removed again.
  fs::remove_all(site_->site / "large");
}

TEST_F(BuiltInServer, CopyCutWhileBeingSentEndsTheReplyInsideIt) {
  // A copy far larger than the socket's buffers (and within a reply's 32 MiB), cut to nothing once
  // its first bytes arrive.
  const fs::path big = site_->site / "cut.pak.bz2";
  // 25165824 bytes. The resize below fills the file with zeros, and the check on the received
  // bytes relies on that.
  constexpr uintmax_t kBigSize = 24u << 20;
  { std::ofstream(big.string(), std::ios::binary); }
  fs::resize_file(big, kBigSize);
  struct Reading {
    fs::path big;
    uintmax_t received = 0;
    bool onlyTheCutCopy = true;  // its bytes are all zero
  } reading{big};
  // The "+" turns the lambda into a plain function pointer. curl_easy_setopt takes variable
  // arguments and would otherwise be passed the closure object itself.
  const auto cut_on_first_piece = +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto& r = *static_cast<Reading*>(user);
    // Only the first piece cuts the file: received is still 0 then and grows right after. At that
    // moment the server is in the middle of sending the copy.
    if (r.received == 0) fs::resize_file(r.big, 0);
    r.received += size * count;
    // Any non-zero byte clears the flag for good. The next copy would begin with "BZh" and a
    // missing name with "Missing", so either of them following the cut copy would show up here.
    r.onlyTheCutCopy =
        r.onlyTheCutCopy && std::all_of(data, data + size * count, [](char c) { return c == 0; });
    return size * count;
  };
  const std::string body = BatchBody({"cut.pak.bz2", "readme.txt.bz2"});
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (base_ + "download.php").c_str());
  // libcurl does not copy the body, so it has to outlive the transfer. Its length is found by the
  // terminating zero, which works because the escaped text contains no zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, cut_on_first_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // The result is not checked, since a reply that ends early may well be reported as a transfer
  // error. What counts is the bytes that arrived.
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  fs::remove(big);
  // It ends inside the cut copy: neither the next copy nor a "Missing" text follows it.
  EXPECT_GT(reading.received, 0u);
  EXPECT_LT(reading.received, kBigSize);
  EXPECT_TRUE(reading.onlyTheCutCopy);
  // The server goes on serving.
  EXPECT_EQ(testsupport::DecodeStreams(Batch({"readme.txt.bz2"}).body).at(0),
            site_->files.at("readme.txt"));
}

TEST(PhpWithoutBz2, BatchEndpointAnswersAClear500AndNeverPhpsErrorPage) {
  TempDir dir;
  const int port = FreePort();
  // No ini files: no bz2 extension; PHP's messages shown in replies, as on a careless host.
  setenv("DUSK_SITE_DIR", dir.Path().string().c_str(), 1);
  // The child inherits DUSK_SITE_DIR, so the variable has to be set before this point. PHP's
  // options come before "-S", and router.php comes last as the script that handles each request.
  Child server(
      {"/usr/bin/env", "php", "-n", "-d", "display_errors=1", "-d", "html_errors=1", "-S",
       "127.0.0.1:" + std::to_string(port), "-t", dir.Path().string(), kServerDir + "/router.php"},
      (dir.Path() / "php.log").string());
  // Removed as soon as the child has its own copy of the environment, so that servers started by
  // later tests do not inherit it.
  unsetenv("DUSK_SITE_DIR");
  ASSERT_TRUE(WaitUntilConnectable(port, server));
  const std::string body = BatchBody({"readme.txt.bz2"});
  const Reply reply = Fetch("http://127.0.0.1:" + std::to_string(port) + "/download.php", &body);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.contentType.rfind("text/plain", 0), 0u);
  EXPECT_EQ(reply.body.rfind("Server error: PHP's bz2 extension is not installed", 0), 0u)
      << reply.body;
  // With html_errors on, PHP wraps its own messages in "<b>" tags. Neither these nor the word
  // "Fatal" may appear, even after the expected first line.
  EXPECT_EQ(reply.body.find("<b>"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("Fatal"), std::string::npos) << reply.body;
}

TEST_F(BuiltInServer, StaticListAndCopiesAreServedAndNothingOutsideTheSite) {
  const Reply list = Fetch(base_ + "files.xml");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, Slurp((site_->site / "files.xml").string()));
  for (const auto& [path, content] : site_->files) {
    const Reply copy = Fetch(CopyUrl(base_, path));
    EXPECT_EQ(copy.status, 200) << path;
    EXPECT_EQ(testsupport::DecodeStreams(copy.body).at(0), content) << path;
  }
  // The traversals are tried as written, with encoded dots and with encoded slashes, and the last
  // address goes through the link. Each has to look like a file that does not exist.
  for (const char* outside : {"../secret.txt.bz2", "%2e%2e/secret.txt.bz2", "escape.bz2",
                              "Data/..%2f..%2fsecret.txt.bz2"}) {
    const Reply reply = Fetch(base_ + outside);
    EXPECT_EQ(reply.status, 404) << outside;
    // Every bzip2 stream starts with "BZh", so this catches the secret's bytes in the body
    // whatever the status says.
    EXPECT_EQ(reply.body.find("BZh"), std::string::npos) << outside;
  }
}

// A resumed download asks for the rest of a copy with "Range: bytes=N-" and If-Range; PHP's own
// static handler answers every Range with the whole file.
TEST_F(BuiltInServer, SingleByteRangeOfAStaticFileIsAnsweredWithItsBytesAndAnythingElseWhole) {
  std::string content;
  // 7 and 251 have no common factor, so the pattern repeats only after 251 bytes. A range that
  // starts a few bytes off would therefore return different content and be noticed.
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7 % 251);
  WriteFile((site_->site / "range.bin").string(), content);
  const std::string url = base_ + "range.bin";
  const Reply whole = Fetch(url);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content);
  // The validators are taken from a real reply, because the If-Range cases have to send back
  // exactly what the server gave out. A missing header makes at() throw and fails the test.
  const std::string etag = whole.headers.at("etag");
  const std::string modified = whole.headers.at("last-modified");
  EXPECT_EQ(whole.headers.at("accept-ranges"), "bytes");

  enum class IfRange { None, ETag, LastModified, Stale };
  struct Case {
    const char* range;
    IfRange ifRange;
    long status;
    size_t first, length;      // of the content, for 206 and 200
    const char* contentRange;  // "" when none is sent
  };
  // The last byte of the file is 4999. An end beyond it is cut back, so 4990-9999 gives 10 bytes,
  // and "-100" means the last 100, from 4900. A range that starts at 5000 or asks for the last 0
  // bytes has nothing to return and gets 416 with only the size.
  const Case cases[] = {
      {"bytes=1000-", IfRange::None, 206, 1000, 4000, "bytes 1000-4999/5000"},
      {"bytes=10-19", IfRange::None, 206, 10, 10, "bytes 10-19/5000"},
      {"bytes=4990-9999", IfRange::None, 206, 4990, 10, "bytes 4990-4999/5000"},
      {"bytes=-100", IfRange::None, 206, 4900, 100, "bytes 4900-4999/5000"},
      {"bytes=1000-", IfRange::ETag, 206, 1000, 4000, "bytes 1000-4999/5000"},
      {"bytes=1000-", IfRange::LastModified, 206, 1000, 4000, "bytes 1000-4999/5000"},
      // The copy changed since the part was received: the whole new copy.
      {"bytes=1000-", IfRange::Stale, 200, 0, 5000, ""},
      {"bytes=5000-", IfRange::None, 416, 0, 0, "bytes */5000"},
      {"bytes=-0", IfRange::None, 416, 0, 0, "bytes */5000"},
      // Several ranges, a range backwards, another unit: the whole file, as a server may.
      {"bytes=0-1,5-6", IfRange::None, 200, 0, 5000, ""},
      {"bytes=20-10", IfRange::None, 200, 0, 5000, ""},
      {"lines=1-2", IfRange::None, 200, 0, 5000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " if-range " + std::to_string(static_cast<int>(c.ifRange)));
    std::vector<std::string> headers = {std::string("Range: ") + c.range};
    if (c.ifRange == IfRange::ETag) headers.push_back("If-Range: " + etag);
    if (c.ifRange == IfRange::LastModified) headers.push_back("If-Range: " + modified);
    // A validator that does not match the file's, standing for a copy that changed since the
    // download began. The server then has to ignore the range, or the client would join parts of
    // two different files.
    if (c.ifRange == IfRange::Stale) headers.push_back("If-Range: \"0-0\"");
    const Reply reply = Fetch(url, nullptr, headers);
    EXPECT_EQ(reply.status, c.status);
    // For 416 both first and length are 0, so the expected body is empty.
    EXPECT_EQ(reply.body, content.substr(c.first, c.length));
    const auto range = reply.headers.find("content-range");
    EXPECT_EQ(range == reply.headers.end() ? "" : range->second, c.contentRange);
  }
}

// Exit code 2 stands for bad arguments here, as it does for serve-nginx.sh below.
TEST(ServeScript, RefusesAFolderThatDoesNotExist) {
  TempDir dir;
  const testsupport::ToolResult r = testsupport::RunTool(
      {"/bin/sh", kServerDir + "/serve.sh", (dir.Path() / "none").string()}, dir.Path().string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// nginx + PHP-FPM with the shipped configuration templates

std::string FindProgram(const std::vector<std::string>& candidates) {
  // The first path that can be executed wins, so the candidates go in order of preference. An
  // empty result means that the program is not installed, and the callers skip their test.
  for (const std::string& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

// Some systems install PHP-FPM only under a name with a version at the end. The usual names are
// tried first, then everything in /usr/sbin that starts with "php-fpm". With the error code passed
// in, a folder that cannot be opened adds no candidates instead of throwing.
std::string PhpFpmProgram() {
  std::vector<std::string> candidates = {"/usr/sbin/php-fpm", "/usr/bin/php-fpm"};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/sbin", ec)) {
    if (entry.path().filename().string().rfind("php-fpm", 0) == 0) {
      candidates.push_back(entry.path().string());
    }
  }
  return FindProgram(candidates);
}

// Renders the shipped templates for a prefix of the test's own.
struct Deployment {
  TempDir dir;
  fs::path prefix = dir.Path() / "prefix";
  int port = FreePort();
  // Built from port, which therefore has to be declared before it. It ends in "/" so that tests
  // can append a path directly.
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

  // Runs render-config.sh with the template, the output file and the NAME=value pairs. A failed
  // assertion returns from this method only; Write carries on with its next template, and the test
  // is marked as failed.
  void Render(const std::string& tmpl, const fs::path& out, std::vector<std::string> values) {
    std::vector<std::string> args = {"/bin/sh", kServerDir + "/render-config.sh",
                                     kServerDir + "/" + tmpl, out.string()};
    args.insert(args.end(), values.begin(), values.end());
    const testsupport::ToolResult r = testsupport::RunTool(args, dir.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The site for `siteDir`, with download.php from the server folder; `listen` (127.0.0.1:port
  // when empty) and `tls` (the optional TLS_... values) as an operator would give them.
  void Write(const fs::path& siteDir, std::string listen = "",
             const std::vector<std::string>& tls = {}) {
    if (listen.empty()) listen = "127.0.0.1:" + std::to_string(port);
    fs::create_directories(prefix);
    // copy_file throws when the target exists, so Write can be called only once for each
    // Deployment. It also needs nginx's own files in /etc/nginx, which is why tests look for nginx
    // first.
    fs::copy_file("/etc/nginx/fastcgi_params", prefix / "fastcgi_params");
    // The same socket path goes into nginx's site configuration and PHP-FPM's pool. If the two
    // differed, nginx would find nobody to answer a batch.
    const std::string socket = (prefix / "fpm.sock").string();
    // The pool runs under the account that runs the tests, which can read the temporary folder and
    // create the socket there.
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    const std::string group = ::getgrgid(::getegid())->gr_name;
    std::vector<std::string> site = {
        "LISTEN=" + listen, "SERVER_NAME=_", "SITE_DIR=" + siteDir.string(),
        "DOWNLOAD_PHP=" + kServerDir + "/download.php", "FPM_SOCKET=" + socket};
    site.insert(site.end(), tls.begin(), tls.end());
    Render("nginx/site.conf.in", prefix / "site.conf", site);
    // The main configuration refers to the rendered site.conf by its full path, just as
    // php-fpm.conf refers to pool.conf below.
    Render("nginx/standalone.conf.in", prefix / "nginx.conf",
           {"PREFIX=" + prefix.string(), "SITE_CONF=" + (prefix / "site.conf").string()});
    Render("php-fpm/pool.conf.in", prefix / "pool.conf",
           {"USER=" + user, "GROUP=" + group, "FPM_SOCKET=" + socket});
    Render("php-fpm/standalone.conf.in", prefix / "php-fpm.conf",
           {"PREFIX=" + prefix.string(), "POOL_CONF=" + (prefix / "pool.conf").string()});
  }

  std::vector<std::string> NginxCommand(const std::string& nginx) const {
    // "-e" names the error log on the command line, because nginx opens a log before it has read
    // its configuration, and the built-in location may not be writable for the account running the
    // tests.
    std::vector<std::string> args = {nginx,
                                     "-p",
                                     prefix.string(),
                                     "-c",
                                     (prefix / "nginx.conf").string(),
                                     "-e",
                                     (prefix / "error.log").string()};
    // Started by root, nginx would run its workers as "nobody", who cannot read a private
    // temporary folder; a real deployment names its account in the main configuration.
    if (::geteuid() == 0) args.insert(args.end(), {"-g", "user root;"});
    return args;
  }
};

// The certificate and key of 127.0.0.1 in PEM files in `folder`: "TLS_CERTIFICATE=...",
// "TLS_KEY=...".
std::vector<std::string> TlsValues(const fs::path& folder) {
  const testsupport::Certificate certificate = testsupport::MakeSelfSignedCertificate("127.0.0.1");
  WriteFile((folder / "cert.pem").string(), certificate.certPem);
  WriteFile((folder / "key.pem").string(), certificate.keyPem);
  return {"TLS_CERTIFICATE=" + (folder / "cert.pem").string(),
          "TLS_KEY=" + (folder / "key.pem").string()};
}

TEST(NginxConfiguration, RenderedTemplatesPassNginxTest) {
  const std::string nginx = FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx"});
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed";
  Site site;
  const std::vector<std::string> tls = TlsValues(site.dir.Path());
  // The same certificate values plus an address for a second listener. Without TLS_LISTEN, as in
  // the "TLS only" case, the main listen value has to carry "ssl http2" itself.
  std::vector<std::string> beside = tls;
  beside.push_back("TLS_LISTEN=127.0.0.1:" + std::to_string(FreePort()));
  struct Case {
    const char* name;
    std::string listen;  // 127.0.0.1:port when empty
    std::vector<std::string> tls;
    std::vector<std::string> listeners;  // the rendered listen lines
  };
  const std::vector<Case> cases = {
      {"plain HTTP, as rendered before TLS was offered", "", {}, {""}},
      {"a TLS listener with HTTP/2 beside the plain one", "", beside, {"", " ssl http2"}},
      {"TLS only", "127.0.0.1:8443 ssl http2", tls, {" ssl http2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment d;
    d.Write(site.site, c.listen, c.tls);
    const std::string conf = Slurp((d.prefix / "site.conf").string());
    std::vector<std::string> listeners;
    for (size_t at = 0; (at = conf.find("    listen ", at)) != std::string::npos; ++at) {
      const std::string line = conf.substr(at, conf.find(';', at) - at);
      const size_t ssl = line.find(" ssl");
      listeners.push_back(ssl == std::string::npos ? "" : line.substr(ssl));
    }
    EXPECT_EQ(listeners, c.listeners) << conf;
    // The certificate directive has to be present exactly when TLS values were given, so plain
    // HTTP sites are rendered without any trace of it.
    EXPECT_EQ(conf.find("ssl_certificate") != std::string::npos, !c.tls.empty()) << conf;
    std::vector<std::string> args = d.NginxCommand(nginx);
    // "-t" makes nginx check the configuration and the files it refers to, then exit without
    // serving. It reports the result on stderr, even on success.
    args.push_back("-t");
    const testsupport::ToolResult r = testsupport::RunTool(args, d.dir.Path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("syntax is ok"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("test is successful"), std::string::npos) << r.err;
  }
}

// SITE_DIR, DOWNLOAD_PHP and FPM_SOCKET are left out. The script has to name the placeholder and
// leave no output file behind, since a half-rendered configuration could be picked up by mistake.
TEST(NginxConfiguration, TemplateWithAValueLeftOutIsNotRendered) {
  TempDir dir;
  const testsupport::ToolResult r = testsupport::RunTool(
      {"/bin/sh", kServerDir + "/render-config.sh", kServerDir + "/nginx/site.conf.in",
       (dir.Path() / "site.conf").string(), "LISTEN=80", "SERVER_NAME=_"},
      dir.Path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("@SITE_DIR@"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "site.conf"));
}

// The TLS values are optional, but not one by one. Every value that is always required is given
// here, so the missing key is the only possible reason for the refusal.
TEST(NginxConfiguration, CertificateWithoutItsKeyIsNotRendered) {
  TempDir dir;
  const testsupport::ToolResult r = testsupport::RunTool(
      {"/bin/sh", kServerDir + "/render-config.sh", kServerDir + "/nginx/site.conf.in",
       (dir.Path() / "site.conf").string(), "LISTEN=80", "SERVER_NAME=_", "SITE_DIR=/srv/site",
       "DOWNLOAD_PHP=/srv/site/download.php", "FPM_SOCKET=/run/fpm.sock", "TLS_LISTEN=443",
       "TLS_CERTIFICATE=/etc/ssl/site.pem"},
      dir.Path().string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no value for @TLS_KEY@"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "site.conf"));
}

TEST(NginxWithPhpFpm, ServesTheListCopiesAndBatches) {
  const std::string nginx = FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx"});
  const std::string fpm = PhpFpmProgram();
  if (nginx.empty() || fpm.empty()) GTEST_SKIP() << "nginx or php-fpm is not installed";
  Site site;
  Deployment d;
  d.Write(site.site);
  const std::string log = (d.dir.Path() / "servers.log").string();

  // "-F" keeps PHP-FPM in the foreground, so that Child holds the server itself and can stop it at
  // the end. As root it also needs "-R", because it otherwise refuses a pool that runs as root.
  std::vector<std::string> fpmArgs = {fpm, "-F", "-y", (d.prefix / "php-fpm.conf").string()};
  if (::geteuid() == 0) fpmArgs.push_back("-R");
  Child phpFpm(fpmArgs, log);
  // PHP-FPM creates its socket some time after it starts. The loop waits up to 200 times 50 ms, or
  // 10 seconds, and gives up early when the process has exited.
  for (int i = 0; i < 200 && !fs::exists(d.prefix / "fpm.sock") && phpFpm.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(d.prefix / "fpm.sock")) << Slurp(log);
  // Started after PHP-FPM and declared after it too, so it is destroyed first and nginx never
  // outlives the backend it passes batches to.
  Child server(d.NginxCommand(nginx), log);
  ASSERT_TRUE(WaitUntilConnectable(d.port, server)) << Slurp(log);

  const Reply list = Fetch(d.base + "files.xml");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, Slurp((site.site / "files.xml").string()));
  EXPECT_EQ(list.contentType, "application/xml");
  // Only its place and length matter here: nginx serves the file without looking at what it
  // contains.
  testsupport::WriteFile((site.site / "files.xml.sig").string(), std::string(64, 's'));
  const Reply signature = Fetch(d.base + "files.xml.sig");
  EXPECT_EQ(signature.status, 200);
  EXPECT_EQ(signature.body, std::string(64, 's'));
  // The patches of a site published with --patches are static files too; only patch names are.
  const std::string patchName = ".patches/" + std::string(32, 'a') + "-" + std::string(32, 'b');
  for (const std::string& name :
       std::vector<std::string>{"patches.xml", "patches.xml.sig", patchName + ".zst"}) {
    WriteFile((site.site / name).string(), "bytes of " + name);
    const Reply reply = Fetch(d.base + name);
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(reply.body, "bytes of " + name);
  }
  WriteFile((site.site / (patchName + ".txt")).string(), "not a patch");
  EXPECT_EQ(Fetch(d.base + patchName + ".txt").status, 404);
  const std::string path = "Data/Sub Folder/naïve café.pak";
  const Reply copy = Fetch(CopyUrl(d.base, path));
  EXPECT_EQ(copy.status, 200);
  EXPECT_EQ(testsupport::DecodeStreams(copy.body).at(0), site.files.at(path));
  // A resumed download takes the rest of a copy with a range.
  const Reply rest_of_copy = Fetch(CopyUrl(d.base, path), nullptr,
                                   {"Range: bytes=10-", "If-Range: " + copy.headers.at("etag")});
  EXPECT_EQ(rest_of_copy.status, 206);
  EXPECT_EQ(rest_of_copy.body, copy.body.substr(10));

  const std::string body =
      BatchBody({Site::BatchName(path), "readme.txt.bz2", "..\\secret.txt.bz2"});
  const Reply batch = Fetch(d.base + "download.php", &body);
  EXPECT_EQ(batch.status, 200);
  std::string rest;
  const auto decoded = testsupport::DecodeStreams(batch.body, &rest);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0], site.files.at(path));
  EXPECT_EQ(decoded[1], site.files.at("readme.txt"));
  EXPECT_EQ(rest, "Missing ..\\secret.txt.bz2");

  // Only the list, the copies and the endpoint are public.
  const Reply escape = Fetch(d.base + "escape.bz2");
  // The status differs from the built-in server's 404, but the outcome is the same: none of the
  // secret's bytes are sent.
  EXPECT_EQ(escape.status, 403);  // disable_symlinks
  EXPECT_EQ(escape.body.find("BZh"), std::string::npos);
  EXPECT_EQ(Fetch(d.base + "download.php").status, 403);
  // A PHP file in the site is neither run nor handed out as text, since download.php is the only
  // script that nginx passes on.
  WriteFile((site.site / "other.php").string(), "<?php echo 'ran';");
  EXPECT_EQ(Fetch(d.base + "other.php").status, 404);
}

TEST(NginxWithPhpFpm, ServeScriptServesTheSiteAndStopsBothServersOnTerm) {
  if (FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx"}).empty() || PhpFpmProgram().empty())
    GTEST_SKIP() << "nginx or php-fpm is not installed";
  Site site;
  TempDir dir;
  const fs::path scratch = dir.Path() / "tmp", pidFile = dir.Path() / "script.pid";
  fs::create_directories(scratch);
  const int port = FreePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string log = (dir.Path() / "script.log").string();
  // The script alone is sent SIGTERM, as a service manager or Ctrl-C would; its prefix goes to
  // the test's own temporary folder.
  Child script({"/bin/sh", "-c",
                "TMPDIR='" + scratch.string() + "' /bin/sh '" + kServerDir + "/serve-nginx.sh' '" +
                    site.site.string() + "' " + std::to_string(port) + " & echo $! > '" +
                    pidFile.string() + "'; wait"},
               log);
  ASSERT_TRUE(WaitUntilConnectable(port, script)) << Slurp(log);
  const int pid = std::stoi(Slurp(pidFile.string()));

  // Static files from nginx, batches from PHP-FPM, several at once.
  std::vector<std::thread> clients;
  // All four elements exist before the first thread starts, because each thread writes to its own
  // element through a reference and a growing vector would move them.
  std::vector<Reply> batches(4);
  const std::string body = BatchBody({"readme.txt.bz2"});
  for (Reply& reply : batches)
    clients.emplace_back([&] { reply = Fetch(base + "download.php", &body); });
  const Reply list = Fetch(base + "files.xml");
  // Joined before any assertion that can leave the test: destroying a thread that was not joined
  // ends the whole program.
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, Slurp((site.site / "files.xml").string()));
  for (const Reply& batch : batches) {
    ASSERT_EQ(batch.status, 200);
    EXPECT_EQ(testsupport::DecodeStreams(batch.body).at(0), site.files.at("readme.txt"));
  }

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(script.Wait(10000), 0) << Slurp(log);
  // Nothing may still listen on the port once the script has ended, which shows that it waits for
  // nginx to stop instead of just passing the signal on.
  EXPECT_FALSE(testsupport::Connectable(port));
  EXPECT_TRUE(fs::is_empty(scratch)) << "the rendered configuration is left behind";
}

// Unlike the tests above, this one is not skipped when nginx or PHP-FPM is absent, so the script
// has to check its arguments before it needs either program.
TEST(ServeNginxScript, RefusesBadArgumentsWithExitCode2) {
  Site site;
  const std::string folder = site.site.string(), cert = (site.dir.Path() / "cert.pem").string();
  WriteFile(cert, "certificate");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The file cases separate a path that does not exist from one that does but is a folder. The
  // messages are searched for within stderr, so a prefix such as the script's name does not
  // matter.
  const std::vector<Case> cases = {
      {{folder}, "usage: serve-nginx.sh SITE_DIR PORT [--tls CERT KEY]"},
      {{folder, "8080", "--tls", cert}, "usage: serve-nginx.sh SITE_DIR PORT [--tls CERT KEY]"},
      {{folder, "8080", "--ssl", cert, cert},
       "usage: serve-nginx.sh SITE_DIR PORT [--tls CERT KEY]"},
      {{folder + "/none", "8080"}, "/none is not a folder"},
      {{folder, "http"}, "PORT must be a number"},
      {{folder, "8080", "--tls", folder + "/none.pem", cert},
       "/none.pem is not a file that can be read"},
      {{folder, "8080", "--tls", cert, folder}, folder + " is not a file that can be read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", kServerDir + "/serve-nginx.sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testsupport::ToolResult r = testsupport::RunTool(argv, site.dir.Path().string());
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// One request in the access log of the standalone configuration.
struct LoggedRequest {
  std::string method, target, protocol;
  int status = 0;
  long connection = 0;    // nginx's serial number of the connection that carried it
  long onConnection = 0;  // its place among that connection's requests, from 1
};

// Finds entries of the form "GET /files.xml HTTP/2.0" 200 512 connection=3 request=1
// protocol=HTTP/2.0, with the quotes around the request only. Text that does not fit is passed
// over, so the log can be read while nginx is still writing to it.
std::vector<LoggedRequest> ReadAccessLog(const std::string& text) {
  static const std::regex line(
      R"re("(\S+) (\S+) \S+" (\d+) \d+ connection=(\d+) request=(\d+) protocol=(\S+))re");
  std::vector<LoggedRequest> requests;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    const std::smatch& m = *it;
    // The groups are not in the order of the members: protocol is the last group in the line but
    // the third member.
    requests.push_back({m[1], m[2], m[6], std::stoi(m[3]), std::stol(m[4]), std::stol(m[5])});
  }
  return requests;
}

// Over TLS the launcher's requests are streams of one HTTP/2 connection: libcurl multiplexes the
// copies fetched by GET and the batches, and nginx serves them side by side.
TEST(NginxWithPhpFpm, UpdateOverTlsSharesOneHttp2ConnectionAndInstallsEveryFile) {
  if (FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx"}).empty() || PhpFpmProgram().empty())
    GTEST_SKIP() << "nginx or php-fpm is not installed";
  TempDir dir;
  const fs::path game = dir.Path() / "game", site = dir.Path() / "site",
                 scratch = dir.Path() / "tmp";
  // Random bytes do not compress: these copies pass the single-file limit and go by GET, each a
  // request of its own; the small files go together through download.php.
  const std::vector<std::string> large = {"Data/big one.pak", "Data/big two.pak", "music.ogg"};
  std::map<std::string, std::string> files = {
      {"readme.txt", "Welcome to Duskhollow.\n"},
      {"empty.dat", ""},
      {"Data/maps/R&D.map", "map data"},
      {"Data/small.bin", testsupport::RandomBytes(300000, 7)},
  };
  // One byte more than the single-file limit before compression. Random data does not shrink, so
  // the copies stay above the limit as well.
  for (size_t i = 0; i < large.size(); ++i) {
    files[large[i]] =
        testsupport::RandomBytes(static_cast<size_t>(engine::SingleFileLimit) + 1, i + 1);
  }
  for (const auto& [path, content] : files) WriteFile((game / path).string(), content);
  const testsupport::ToolResult published =
      testsupport::RunTool({PUBLISH_EXE, "-q", game.string(), site.string()}, dir.Path().string());
  ASSERT_EQ(published.exitCode, 0) << published.err;
  // The test counts on these going one by one. A copy at or below the limit would travel in the
  // batch, and the number of requests expected later would be wrong.
  for (const std::string& path : large)
    ASSERT_GT(fs::file_size(site / (path + ".bz2")), uintmax_t{engine::SingleFileLimit}) << path;
  const testsupport::Certificate certificate = testsupport::MakeSelfSignedCertificate("127.0.0.1");
  WriteFile((dir.Path() / "cert.pem").string(), certificate.certPem);
  WriteFile((dir.Path() / "key.pem").string(), certificate.keyPem);

  fs::create_directories(scratch);
  const int port = FreePort();
  const std::string log = (dir.Path() / "script.log").string();
  std::string address;
  Child script({"/usr/bin/env", "TMPDIR=" + scratch.string(), "/bin/sh",
                kServerDir + "/serve-nginx.sh", site.string(), std::to_string(port), "--tls",
                (dir.Path() / "cert.pem").string(), (dir.Path() / "key.pem").string()},
               log, &address);
  // With "--tls" the script has to announce an https address. The launcher is given this very
  // string below.
  ASSERT_EQ(address, "https://127.0.0.1:" + std::to_string(port) + "/") << Slurp(log);
  ASSERT_TRUE(WaitUntilConnectable(port, script)) << Slurp(log);

  testsupport::EngineRig rig;
  platform::MessageBoxRecorder boxes;
  engine::DownloadSettings settings = rig.Settings(address);
  settings.SkipPeerCheck = settings.SkipHostCheck = true;  // the certificate is self-signed
  rig.Run(settings);
  // The launcher reports problems in message boxes, so an empty record means that the update ran
  // without one.
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(rig.Shown().status, engine::RunStatus::DownloadComplete);
  for (const auto& [path, content] : files) {
    const std::string installed = Slurp((rig.gameFolder.Path() / path).string());
    EXPECT_EQ(installed.size(), content.size()) << path;
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both files, megabytes of random
    // bytes, on a mismatch. The size check before it gives a readable hint.
    EXPECT_TRUE(installed == content) << path;
  }

  // nginx logs a request once it is answered: wait for the three copies and the batch.
  std::vector<LoggedRequest> requests;
  // Counts the two ".pak" copies, the ".ogg" copy and the batch, 4 in all; the list is left out.
  // It reads requests by reference, so each call counts what was parsed last.
  const auto fetched = [&] {
    return std::count_if(requests.begin(), requests.end(), [](const LoggedRequest& r) {
      return r.method == "POST" || r.target.ends_with(".pak.bz2") || r.target.ends_with(".ogg.bz2");
    });
  };
  fs::path prefix;  // serve-nginx.sh's, in its TMPDIR
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (fs::exists(entry.path() / "access.log")) prefix = entry.path();
  }
  ASSERT_FALSE(prefix.empty()) << "no access log in " << scratch;
  // Rereads the whole log every 50 ms, up to 100 times or about 5 seconds, and stops as soon as
  // all four entries are there.
  for (int i = 0; i < 100 && fetched() < 4; ++i) {
    requests = ReadAccessLog(Slurp((prefix / "access.log").string()));
    if (fetched() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string accessLog = Slurp((prefix / "access.log").string());
  ASSERT_EQ(fetched(), 4) << accessLog;
  std::map<long, long> onConnection;  // per connection: the fetch's latest place on it
  for (const LoggedRequest& r : requests) {
    EXPECT_EQ(r.protocol, "HTTP/2.0") << r.method << " " << r.target;
    EXPECT_EQ(r.status, 200) << r.method << " " << r.target;
    if (r.target != "/files.xml") {
      // Keeps the highest place for each connection. If the list came first on the shared
      // connection, the four fetches are numbers 2 to 5 and the result is 5; if it had a
      // connection of its own, they are 1 to 4 and the result is 4. Both satisfy the check below.
      onConnection[r.connection] = std::max(onConnection[r.connection], r.onConnection);
    }
  }
  // The three GETs and the batch went over one connection, which nginx counts as 4 requests or
  // more (the list may have come first on it).
  ASSERT_EQ(onConnection.size(), 1u) << accessLog;
  EXPECT_GE(onConnection.begin()->second, 4) << accessLog;
}

}  // namespace

TEST_F(BuiltInServer, ListSignatureIsServedAsAStaticFileButNeverByTheBatchEndpoint) {
  const std::string signature(64, '\x5a');
  WriteFile((site_->site / "files.xml.sig").string(), signature);
  const Reply get = Fetch(base_ + "files.xml.sig");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, signature);
  // The batch endpoint serves copies only, so the signature's plain name, the name with ".bz2"
  // added and the name with a leading ".\" are all answered as missing, although the file is there
  // and a GET returns it.
  for (const std::string name : {"files.xml.sig", "files.xml.sig.bz2", ".\\files.xml.sig"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Batch({name}).body, "Missing " + name);
  }
  // Removed so that the shared site is again as it was published.
  fs::remove(site_->site / "files.xml.sig");
}

TEST_F(BuiltInServer, RequestBodyLargerThanThePostLimitIsRefused) {
  // A name list of 9 MiB compresses to far less; only a hostile client sends a body this large.
  const std::string body = "files=" + std::string(9 << 20, 'A');
  const Reply reply = Fetch(base_ + "download.php", &body);
  EXPECT_EQ(reply.status, 413);
  EXPECT_NE(reply.body.find("request body exceeds"), std::string::npos) << reply.body;
  // An ordinary batch straight afterwards shows that the refused upload did not disturb the
  // server.
  EXPECT_EQ(testsupport::DecodeStreams(Batch({"readme.txt.bz2"}).body).at(0),
            site_->files.at("readme.txt"));
}
