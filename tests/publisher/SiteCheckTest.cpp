// publish --check against served sites: one that works, and each fault an operator meets, said
// in plain words.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Processes.h"
#include "SigningKeys.h"
#include "Site.h"
#include "TempDir.h"
#include "TestServer.h"
#include "engine/ListFreshness.h"
#include "engine/ListSignature.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::Reply;
using testsupport::Request;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::TestServer;
using testsupport::ToolResult;
using testsupport::WriteFile;

// Each test publishes a small signed site, serves it over HTTP and runs the publisher's check
// against the base URL, then judges the tool by its exit code and by phrases in its output. PHP
// serves the site where its own setup is under test; elsewhere an in-process server hands out the
// same folder and swaps one reply. Publishing must come before serving, and the signature checks
// rely on the key pair that the site object keeps.
const std::string kServerDir = DUSK_SOURCE_DIR "/server";

// A small signed site, published by the publisher.
struct SignedSite {
  // Declared first because the initialisers of game, site and publicKey read it; members are built
  // in declaration order and destroyed in reverse, so the folder also outlives them.
  TempDir dir;
  fs::path game = dir.Path() / "game";
  fs::path site = dir.Path() / "site";
  signingtest::KeyPair keys = signingtest::NewKeyPair();
  std::string publicKey = dir / "list.pub";

  SignedSite() {
    WriteFile((game / "readme.txt").string(), "Welcome.\n");
    // Copies larger than readme.txt's, so that the single GET takes readme.txt.
    std::string noise(5000, '\0');
    // The pattern is fixed, so every run publishes the same bytes.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) >> 3);
    WriteFile((game / "data" / "map one.dat").string(), noise);
    WriteFile((game / "data" / "tiles.dat").string(), noise.substr(1000));
    WriteFile(dir / "launcher", "launcher executable");
    WriteFile(dir / "list.key", keys.privatePem);
    WriteFile(publicKey, keys.publicPem);
    const ToolResult r =
        Tool({"-q", "-s", dir / "launcher", "--sign", dir / "list.key", "--patches", "1",
              "--history", dir / "history", game.string(), site.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A second version of one file, so that the site offers a patch.
    std::string changed = testsupport::Slurp((game / "data" / "map one.dat").string());
    // Five bytes replace five, so the file stays 5000 bytes long and only its content differs
    // between the two versions.
    changed.replace(2000, 5, "edit!");
    WriteFile((game / "data" / "map one.dat").string(), changed);
    // Only the folders are given this time. The patch expected below, made with the history and
    // key of the first run, depends on the publisher recalling the options it was given then.
    const ToolResult again = Tool({"-q", game.string(), site.string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(testsupport::Slurp(site / "patches.xml").find("<patch "), std::string::npos);
  }

  // Takes the arguments without the program name and puts the publisher's path in front, on its
  // own copy of the vector.
  ToolResult Tool(std::vector<std::string> args) const {
    args.insert(args.begin(), PUBLISH_EXE);
    return RunTool(args, dir.Path().string());
  }
  // Runs the check as an operator would. Without the key the --list-key option is left out
  // altogether, which suits a case that must fail on the URL alone.
  ToolResult Check(const std::string& url, bool withKey = true) const {
    std::vector<std::string> args = {"--check", url};
    if (withKey) args.insert(args.end(), {"--list-key", publicKey});
    return Tool(args);
  }
};

// A PHP server for the site: serve.sh, or plain `php -n` (no extension loaded, bz2 neither).
std::unique_ptr<Child> ServePhp(const SignedSite& s, bool withExtensions, std::string& base) {
  // The port is chosen before the command line is built because it goes into the arguments as well
  // as into the URL handed back through base.
  const int port = testsupport::FreePort();
  std::vector<std::string> argv = {"/bin/sh", kServerDir + "/serve.sh", s.site.string(),
                                   std::to_string(port)};
  // Here php is started directly with -n, so it reads no php.ini. The site folder then has to
  // reach the scripts through DUSK_SITE_DIR, which env sets before it looks php up on the PATH.
  if (!withExtensions) {
    argv = {"/usr/bin/env",
            "DUSK_SITE_DIR=" + s.site.string(),
            "php",
            "-n",
            "-S",
            "127.0.0.1:" + std::to_string(port),
            "-t",
            s.site.string(),
            kServerDir + "/router.php"};
  }
  auto server = std::make_unique<Child>(argv, s.dir / "server.log");
  // A check started before the port accepts connections would report an unreachable server instead
  // of the fault under test. EXPECT is used since ASSERT cannot compile in a function that returns
  // a value.
  EXPECT_TRUE(testsupport::WaitUntilConnectable(port, *server))
      << testsupport::Slurp(s.dir / "server.log");
  // Ends with a slash, so callers can append a relative name directly.
  base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return server;
}

// The counts follow from SignedSite: readme.txt, map one.dat and tiles.dat make 3 files, with the
// launcher named apart, and the one edited file gives 1 patch. The batch phrase names a path with
// a space in it.
TEST(SiteCheck, ServedSiteChecksOutAndItsOptionsAreNotServed) {
  SignedSite s;
  std::string base;
  const auto server = ServePhp(s, true, base);
  const ToolResult r = s.Check(base);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* part :
       {"files.xml: 3 files, the launcher \"launcher\", written by publish ",
        "files.xml.sig: the list's signature verifies with the list key",
        "ok: the list's serial is ", "without an expiry",
        "ok: GET: \"readme.txt\" matches the list", "ok: download.php: \"data/map one.dat\"",
        "patches.xml.sig: the patch list's signature verifies with the list key",
        "patches.xml: 1 patch", "ok: GET: the patch of \"data/map one.dat\" is served whole",
        "works as a launcher uses it"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << "missing \"" << part << "\" in " << r.out;
  }
  // An earlier publisher kept its options in the site; they are never served.
  WriteFile(s.site / ".publish-options", "self\t/usr/bin/env\n");
  // The file does exist in the site folder by now, so a 404 shows that the server withholds it.
  // curl drops the body and prints the status alone, which is why the output can be compared
  // whole.
  const ToolResult options = RunTool(
      {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + ".publish-options"},
      s.dir.Path().string());
  EXPECT_EQ(options.out, "404");
}

// The list, its signature and the GET copy are served as plain files and need no bz2, so exactly
// one fault is expected, the one from download.php.
TEST(SiteCheck, PhpWithoutItsBz2ExtensionIsNamed) {
  SignedSite s;
  std::string base;
  const auto server = ServePhp(s, false, base);
  const ToolResult r = s.Check(base);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("FAULT: download.php fails (HTTP "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PHP's bz2 extension is missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 fault found"), std::string::npos) << r.out;
}

// The site's files from the folder, with one reply changed by the case.
// A reply that goes on until the client stops reading.
Reply Endless(std::string start) {
  Reply reply{200, std::move(start)};
  reply.endless = true;
  return reply;
}

// Announces a length far beyond the 5 bytes of body it sends. The body alone never reaches a size
// bound, so a check that reports one must have gone by the announced length.
Reply AnnouncedLength(long long length) {
  Reply reply{200, "<?xml"};
  reply.contentLengthOverride = length;
  reply.closeAfterBytes = 5;
  return reply;
}

// The 300000 bytes of filler exceed the 102400 bytes allowed for headers, while the body stays
// tiny, so only the headers can trip a bound.
Reply WithHugeHeader() {
  Reply reply{200, "<files/>"};
  reply.headers.emplace_back("X-Filler", std::string(300000, 'h'));
  return reply;
}

TEST(SiteCheck, EachFaultOfAServedSiteIsSaidInPlainWords) {
  // As long as readme.txt ("Welcome.\n"), so that only its digest tells it apart.
  const std::string otherCopy = testsupport::Bzip2("Welcome!\n");
  // 1 GiB of zeros in 785 bytes.
  const std::string bomb = testsupport::Slurp(DUSK_SOURCE_DIR "/tests/server/data/zeros-1GiB.bz2");
  // One row per fault. Every entry of messageParts has to appear in the output, in whatever order,
  // and no entry of notSaid may appear.
  const struct {
    const char* name;
    std::string request;  // the path whose reply is changed, or "POST" for the batch
    Reply reply;
    std::vector<std::string> messageParts;
    // Defaults to empty so that most rows can omit it. It is filled where a reply that breaks a
    // bound could be mistaken for a server that is down.
    std::vector<std::string> notSaid = {};
  } cases[] = {
      {"list missing",
       "/files.xml",
       Reply{404, "Not found"},
       {"FAULT: the list is not there: HTTP 404 for http://127.0.0.1:"}},
      {"list forbidden",
       "/files.xml",
       Reply{403, "Forbidden"},
       {"may not read the list: HTTP 403", "755", "644"}},
      {"not the list",
       "/files.xml",
       Reply{200, "<html>Welcome to nginx"},
       {"rejected by the launcher's list reader", "Welcome to nginx"}},
      {"signature missing",
       "/files.xml.sig",
       Reply{404, ""},
       {"the list is not signed (HTTP 404", "refuses the site"}},
      {"signature of another list",
       "/files.xml.sig",
       Reply{200, std::string(64, 'x')},
       {"FAULT: http://127.0.0.1:", "files.xml.sig: "}},
      {"copy of another publish",
       "/readme.txt.bz2",
       Reply{200, otherCopy},
       {"FAULT: GET: \"readme.txt\" does not match the list", "cache or CDN"}},
      {"copy changed by the web server",
       "/readme.txt.bz2",
       Reply{200, "\x1f\x8b gzip"},
       {"is not one bzip2 stream", "on-the-fly compression"}},
      {"download.php not there",
       "POST",
       Reply{404, "Not found"},
       {"FAULT: download.php is not reached: HTTP 404 for POST"}},
      {"download.php fails without a word",
       "POST",
       Reply{500, ""},
       {"HTTP 500, empty reply", "PHP's bz2 extension is missing"}},
      {"download.php sent as a file",
       "POST",
       Reply{200, "<?php\n// Batch endpoint"},
       {"returns download.php's source", "instead of running it"}},
      {"download.php serves another folder",
       "POST",
       Reply{200, "Missing readme.txt.bz2"},
       {"download.php cannot find \"readme.txt\"", "DUSK_SITE_DIR"}},
      // A hostile or broken server: every reply is read only as far as a launcher reads it.
      {"endless list",
       "/files.xml",
       Endless("<?xml version=\"1.0\"?><files>"),
       {"files.xml: the reply goes beyond 67108864 bytes (the launcher's bound on a list)"},
       {"is the web server running"}},
      {"list announced larger than a launcher reads",
       "/files.xml",
       AnnouncedLength(1ll << 32),
       {"files.xml: the reply goes beyond 67108864 bytes"}},
      {"endless signature",
       "/files.xml.sig",
       Endless(std::string(64, 's')),
       {"files.xml.sig: the reply goes beyond 512 bytes"}},
      {"bzip2 bomb as the smallest copy",
       "/readme.txt.bz2",
       Reply{200, bomb},
       {"FAULT: GET http://127.0.0.1:", "\"readme.txt\" decodes to more than 9 bytes"}},
      {"bzip2 bomb in the batch",
       "POST",
       Reply{200, bomb},
       {"FAULT: download.php: \"readme.txt\" decodes to more than 9 bytes"}},
      {"endless batch",
       "POST",
       Endless(""),
       {"cannot POST to http://127.0.0.1:", "the reply goes beyond"}},
      {"huge headers",
       "/files.xml",
       WithHugeHeader(),
       {"FAULT: cannot fetch http://127.0.0.1:",
        "files.xml: the reply's headers go beyond 102400 bytes"},
       {"is the web server running"}},
  };
  // Published once and shared by the cases, which change replies only and leave the folder as it
  // is.
  SignedSite s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const Request& q) {
      // Paths are compared whole, so a case for /files.xml leaves /files.xml.sig untouched. A path
      // starts with a slash and cannot equal "POST", so the one field can safely hold either a
      // path or a method.
      if (q.path == c.request || q.method == c.request) return c.reply;
      return testsupport::ServeFileFrom(s.site.string(), q);
    });
    const ToolResult r = s.Check(server.BaseUrl());
    // Exit code 1 says only that some fault was found; the message parts below tie it to this
    // case.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(r.out.find(part), std::string::npos) << "missing \"" << part << "\" in " << r.out;
    }
    for (const std::string& part : c.notSaid) {
      EXPECT_EQ(r.out.find(part), std::string::npos) << "\"" << part << "\" in " << r.out;
    }
  }
}

// Replies to the patch list and its patches that launchers would not use, each said.
TEST(SiteCheck, EachFaultOfASitesPatchesIsSaid) {
  // Well formed, but its digests are 32 times a and 32 times b, which fit no published file. It
  // also differs from the bytes that were signed, so its case expects two faults: one for the
  // patch and one for the signature.
  const std::string otherPatchList = "<patches><patch path=\"readme.txt\" from=\"" +
                                     std::string(32, 'a') + "\" to=\"" + std::string(32, 'b') +
                                     "\" size=\"10\" plainsize=\"9\"/></patches>";
  const struct {
    const char* name;
    std::string request;  // the start of the path whose reply is changed
    Reply reply;
    std::vector<std::string> messageParts;
  } cases[] = {
      {"patch list of another site",
       "/patches.xml",
       Reply{200, otherPatchList},
       {"FAULT: 1 of the 1 patches in http://127.0.0.1:", "a cache serves an older patch list",
        "FAULT: http://127.0.0.1:", "patches.xml.sig: "}},
      {"not a patch list",
       "/patches.xml",
       Reply{200, "<html>Welcome to nginx"},
       {"patches.xml is not a patch list, so launchers use no patches"}},
      {"patch list unsigned",
       "/patches.xml.sig",
       Reply{404, ""},
       {"the patch list is not signed (HTTP 404", "use no patches"}},
      {"patch missing", "/.patches/", Reply{404, "Not found"}, {"a patch the patch list names"}},
      {"patch of another publish",
       "/.patches/",
       Reply{200, "not a zstd frame"},
       {"is not the patch the patch list names"}},
      {"endless patch list",
       "/patches.xml",
       Endless("<patches>"),
       {"patches.xml: the reply goes beyond 16777216 bytes (the launcher's bound on a patch "
        "list)"}},
  };
  SignedSite s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const Request& q) {
      // A request that ends in a slash stands for everything below that folder, so "/.patches/"
      // catches a patch whatever its file name. The others must match whole, or "/patches.xml"
      // would also replace its signature.
      if (q.path == c.request || (c.request.ends_with("/") && q.path.starts_with(c.request))) {
        return c.reply;
      }
      return testsupport::ServeFileFrom(s.site.string(), q);
    });
    const ToolResult r = s.Check(server.BaseUrl());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(r.out.find(part), std::string::npos) << "missing \"" << part << "\" in " << r.out;
    }
  }
}

// Separates the two kinds of failure: a site that cannot be reached is a fault, with exit code 1
// and the text on stdout, while unusable arguments give exit code 2.
TEST(SiteCheck, UnreachableServerAndBadArgumentsAreNamed) {
  SignedSite s;
  const ToolResult down = s.Check("http://127.0.0.1:" + std::to_string(testsupport::FreePort()));
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_NE(down.out.find("cannot fetch http://127.0.0.1:"), std::string::npos) << down.out;
  EXPECT_NE(down.out.find("is the web server running"), std::string::npos) << down.out;

  const ToolResult ftp = s.Check("ftp://127.0.0.1/", false);
  EXPECT_EQ(ftp.exitCode, 2);
  EXPECT_NE(ftp.err.find("http:// or https://"), std::string::npos) << ftp.err;
  const ToolResult withSite = s.Tool({"--check", "http://127.0.0.1/", s.site.string()});
  EXPECT_EQ(withSite.exitCode, 2);
}

}  // namespace

TEST(SiteCheck, SignedListPastItsExpiryIsAFaultThatNamesTheRefresh) {
  SignedSite s;
  // ASSERT, because the rest of the test edits the expires attribute that this refresh puts in the
  // list.
  ASSERT_EQ(s.Tool({"-q", "--refresh", "--valid-for", "1d", s.site.string()}).exitCode, 0);
  std::string base;
  const auto server = ServePhp(s, true, base);
  ToolResult r = s.Check(base);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(", it expires at "), std::string::npos) << r.out;

  // The same list, expired two days ago, signed again with the site's key.
  std::string list = testsupport::Slurp(s.site / "files.xml");
  // The 9 skips expires=" itself, so at is the first character of the time.
  const size_t at = list.find("expires=\"") + 9;
  // 2 * 86400 is 172800 seconds, two days. Exactly 20 characters are overwritten, so the old time
  // must be that long or the attribute would be damaged.
  list.replace(at, 20, engine::UtcTimeText(engine::UtcNow() - 2 * 86400));
  WriteFile((s.site / "files.xml").string(), list);
  // The signature covers the list's bytes, so the edited list needs a new one; otherwise the check
  // would meet a bad signature as well as the expiry.
  WriteFile((s.site / "files.xml.sig").string(), engine::SignList(list, s.keys.privatePem));
  r = s.Check(base);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("FAULT: The file list expired at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("publish --refresh"), std::string::npos) << r.out;
}
