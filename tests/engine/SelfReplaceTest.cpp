// Self-replacement: the scripts that swap the executables, and the run's decision before them.
#include <gtest/gtest.h>

#include "Printers.h"
#include "SiteRun.h"
#include "engine/SelfReplace.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

using namespace testsupport;
using engine::ReplacementPlan;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

// Checks self-replacement at two levels. The script tests build a ReplacementPlan by hand, then
// compare the Windows batch text as a whole or run the shell script with sh in a temporary folder
// and look at the files it leaves. The SelfEntryTest cases put a launcher entry into a test site's
// list, drive a whole run and look for a script, a message box and a fetched a.txt. The test
// between them covers the ".old" copy, which the scripts keep as their way back and which is
// removed later by a separate call.
TEST(ReplacementScripts, WindowsBatchForEachCase) {
  struct Case {
    const char* name;
    // In order: the process id to end, the name the launcher runs under, the name it is listed
    // under, and whether "launcher.new" has to be renamed. With true the batch gains a "ren" line;
    // with false it goes straight on to the existence check.
    ReplacementPlan plan;
    // Lines end in CR LF. The kept copy is named after the listed name, not the running one: "my
    // launcher" moves to "launcher.old". If the listed file is missing or "start" sets an error
    // level of 1 or more, control falls into :restore, which moves the kept copy back to the
    // running name. A percent sign is doubled because a batch file reads a single one as the start
    // of a variable, so "100%" becomes "100%%"; $, backquotes and apostrophes stay as they are.
    std::string batch;
  } cases[] = {
      {"listed under its own name",
       {4242, std::string("launcher"), std::string("launcher"), true},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 4242\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "move /y \"launcher\" \"launcher.old\" > nul\r\nren \"launcher.new\" \"launcher\"\r\n"
       "if not exist \"launcher\" goto restore\r\nstart \"\" \"launcher\"\r\n"
       "if not errorlevel 1 goto done\r\n:restore\r\nmove /y \"launcher.old\" \"launcher\" > "
       "nul\r\n"
       ":done\r\ndel update.bat\r\n"},
      {"running under another name",
       {7, std::string("my launcher"), std::string("launcher"), false},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 7\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "move /y \"my launcher\" \"launcher.old\" > nul\r\n"
       "if not exist \"launcher\" goto restore\r\nstart \"\" \"launcher\"\r\n"
       "if not errorlevel 1 goto done\r\n:restore\r\n"
       "move /y \"launcher.old\" \"my launcher\" > nul\r\n:done\r\ndel update.bat\r\n"},
      {"inside a folder, with %, $, quotes and backquotes",
       {1, std::string("50% $HOME `x`"), std::string("bin\\it's 100%"), false},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 1\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "move /y \"50%% $HOME `x`\" \"bin\\it's 100%%.old\" > nul\r\n"
       "if not exist \"bin\\it's 100%%\" goto restore\r\nstart \"\" \"bin\\it's 100%%\"\r\n"
       "if not errorlevel 1 goto done\r\n:restore\r\n"
       "move /y \"bin\\it's 100%%.old\" \"50%% $HOME `x`\" > nul\r\n:done\r\ndel update.bat\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::WindowsReplacementBatch(c.plan), c.batch);
  }
}

namespace {

const char kOldLauncher[] = "old build";
const char kStartingLauncher[] = "#!/bin/sh\necho started > started.txt\n";

// Runs the shell script for `plan` in `dir` without its two-second wait for the old launcher.
void RunShellScript(const TempDir& dir, const ReplacementPlan& plan) {
  WriteFile(dir / "update.sh", engine::ShellReplacementScript(plan));
  // The cd is needed because the plan's names are relative. The sed pattern matches only a line
  // that is exactly "sleep 2"; if the script's wait is worded differently, the tests still work
  // but take that wait in full.
  const std::string command =
      "cd '" + dir.Path().string() + "' && sed -i 's/^sleep 2$/sleep 0/' update.sh && sh update.sh";
  // An ASSERT in a helper returns from the helper alone, so the calling test goes on to its own
  // checks.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The script deletes itself as part of its work.
  EXPECT_FALSE(std::filesystem::exists(dir / "update.sh"));
}

}  // namespace

// Each case sets up a folder, runs the script to its end and compares the names that matter by
// content, since the content tells which build ended up under which name.
TEST(ReplacementScripts, ShellKeepsTheOldLauncherUntilTheNewOneHasStarted) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the POSIX shell script, which Windows does not use";
#endif
  // Stands for "no such file" both when setting up and when comparing.
  const std::string kAbsent;
  // The copies that cannot run are the ELF magic followed by four zero bytes. Their length of 8 is
  // passed explicitly, as a string built from the literal alone would stop at the first zero, and
  // the literal is split because "\x7fE" would be read as one longer hex escape.
  struct Case {
    const char* name;
    const char* running;
    bool renameNew;
    std::string newCopy;     // written as "launcher.new"
    std::string listedCopy;  // written as "launcher" (when running under another name)
    // When the running name is "launcher", this and expectRunning describe the same file and have
    // to agree.
    std::string expectLauncher;
    std::string expectRunning;
    std::string expectKept;  // "launcher.old"; the new copy itself removes it once it runs
    bool expectStarted;
  } cases[] = {
      {"new copy under the running name starts", "launcher", true, kStartingLauncher, kAbsent,
       kStartingLauncher, kStartingLauncher, kOldLauncher, true},
      {"copy written under the listed name starts, a stale .new stays unused", "my launcher", false,
       "stale partial copy", kStartingLauncher, kStartingLauncher, kAbsent, kOldLauncher, true},
      {"new copy missing: the old one comes back", "launcher", true, kAbsent, kAbsent, kOldLauncher,
       kOldLauncher, kAbsent, false},
      {"new copy cannot run: the old one comes back", "launcher", true,
       std::string("\x7f"
                   "ELF\0\0\0\0",
                   8),
       kAbsent, kOldLauncher, kOldLauncher, kAbsent, false},
      {"listed copy cannot run: the old one comes back under its own name", "my launcher", false,
       kAbsent,
       std::string("\x7f"
                   "ELF\0\0\0\0",
                   8),
       std::string("\x7f"
                   "ELF\0\0\0\0",
                   8),
       kOldLauncher, kAbsent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / c.running, kOldLauncher);
    if (!c.newCopy.empty()) WriteFile(dir / "launcher.new", c.newCopy);
    if (!c.listedCopy.empty()) WriteFile(dir / "launcher", c.listedCopy);
    RunShellScript(dir, {999999, std::string(c.running), std::string("launcher"), c.renameNew});
    // Reads a missing file as an empty string, so it compares equal to kAbsent.
    const auto contents = [&dir](const char* name) {
      return std::filesystem::exists(dir / name) ? ReadFile(dir / name) : std::string();
    };
    EXPECT_EQ(contents("launcher"), c.expectLauncher);
    EXPECT_EQ(contents(c.running), c.expectRunning);
    EXPECT_EQ(contents("launcher.old"), c.expectKept);
    EXPECT_EQ(std::filesystem::exists(dir / "started.txt"), c.expectStarted);
    // With renameNew the copy is used up by the rename, even when it then fails to start. Without
    // it, a leftover "launcher.new" has to come through untouched.
    EXPECT_EQ(contents("launcher.new"), c.renameNew ? kAbsent : c.newCopy);
  }
}

TEST(ReplacementScripts, ShellTakesEveryNameLiterally) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the POSIX shell script, which Windows does not use";
#endif
  TempDir dir;
  // The name holds a space, both quote characters, both forms of command substitution and a
  // non-ASCII letter. Were the shell to expand it anywhere, one of the touch commands would leave
  // a file behind.
  const std::string odd = "a b'$(touch pwned)`touch pwned2`\"é";
  WriteFile(dir / odd, "old");
  WriteFile(dir / (odd + ".new"), kStartingLauncher);
  // Running and listed name are the same, so the ".new" copy is renamed over it and the ".old"
  // name is built from the odd name too.
  RunShellScript(dir, {999999, std::string(odd), std::string(odd), true});
  EXPECT_EQ(ReadFile(dir / "started.txt"), "started\n");
  EXPECT_EQ(ReadFile(dir / (odd + ".old")), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / (odd + ".new")));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}

TEST(KeptLauncher, RemovedOnceTheNewCopyRunsAndNothingElseIs) {
  TempDir dir;
  const std::string launcher = std::string(dir / "launcher");
  WriteFile(dir / "launcher", "new build");
  engine::RemoveKeptCopy(launcher);  // nothing kept: nothing happens
  EXPECT_TRUE(std::filesystem::exists(dir / "launcher"));
  WriteFile(dir / "launcher.old", "old build");
  std::filesystem::create_directory(dir / "other.old");
  engine::RemoveKeptCopy(launcher);
  EXPECT_FALSE(std::filesystem::exists(dir / "launcher.old"));
  EXPECT_EQ(ReadFile(dir / "launcher"), "new build");
  // No launcher named "other" exists; what counts is that a directory under the kept name is left
  // alone.
  engine::RemoveKeptCopy(std::string(dir / "other"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "other.old"));  // not a launcher copy
}

namespace {

// Fixture for the decision made before any script is written. The list also names a.txt, which
// serves as a probe: it is on disk afterwards only if the run went on past the launcher's own
// entry.
class SelfEntryTest : public SiteRun {
 protected:
  SelfEntryTest() { site_.Add({"a.txt", "alpha"}); }
  void Run() {
    auto settings = SiteSettings();
    // Turns an attempt to end the application into a test failure, as none of the runs using these
    // settings should reach a replacement.
    settings.EndApplication = [] { FAIL() << "the application was ended"; };
    rig_.Run(settings);
  }
  // The outcome shared by a failed download and a digest mismatch: the run stops as failed, but
  // still gives the buttons back. Both script names are checked, so it holds on either platform.
  void ExpectNoReplacement() {
    EXPECT_FALSE(std::filesystem::exists(dir_ / "update.sh"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "update.bat"));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Failed);
    EXPECT_EQ(rig_.Shown().statusText, std::string("Could not update files"));
    EXPECT_TRUE(rig_.Shown().buttonsEnabled);               // end steps ran
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));  // no local check, no fetch
  }
};

}  // namespace

TEST_F(SelfEntryTest, IdenticalExecutableMakesNoRequestAndGoesOn) {
  // Lists the digest of the running test program itself, so the launcher counts as current and the
  // body "unused" is not fetched.
  site_.SetSelf("launcher", "unused", Md5Hex(ReadFile(platform::ExecutablePath())));
  Run();
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.path.find("launcher"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "update.sh"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "update.bat"));
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
}

TEST_F(SelfEntryTest, FailedDownloadWritesNoScript) {
  site_.SetSelf("bin\\launcher", "new build");
  // The folder exists, so its absence cannot be what stops the run.
  std::filesystem::create_directory(dir_.Path() / "bin");
  // Answers 404 for paths containing "launcher" and passes the rest to the site, so the list
  // itself still arrives.
  TestServer failing([this](const Request& r) {
    if (r.path.find("launcher") != std::string::npos) return Reply{404, "<html>404</html>"};
    return site_.Handle(r);
  });
  auto settings = rig_.Settings(failing.BaseUrl());
  // These settings do not come from SiteSettings, so the game folder has to be pointed at the
  // temporary one by hand, with its trailing slash.
  settings.GameFolder = dir_.Path().string() + "/";
  MessageBoxRecorder boxes;
  rig_.Run(settings);
  // A record holds text, caption and icon in that order: the path is the text and the message is
  // the caption.
  EXPECT_EQ(boxes.Records(), (std::vector<MessageRecord>{{std::string("bin\\launcher"),
                                                          std::string("Unable to download..."),
                                                          MessageIcon::Error}}));
  // Request 0 is the list. In the launcher's own request the backslash of "bin\launcher" has
  // become a slash, sent as %2F, with ".bz2" appended.
  EXPECT_EQ(failing.Requests()[1].path, "/bin%2Flauncher.bz2");
  ExpectNoReplacement();
}

TEST_F(SelfEntryTest, CopyWhoseDigestDiffersIsNotUsed) {
  // 32 characters have the length of an MD5 digest in hex, but do not match the digest of "new
  // build".
  site_.SetSelf("launcher", "new build", std::string(32, 'b'));
  MessageBoxRecorder boxes;
  Run();
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{
                {std::string("Hashes mismatch!"), std::string("launcher"), MessageIcon::Error}}));
  ExpectNoReplacement();
}

TEST_F(SelfEntryTest, PathWithAQuoteIsRefusedBeforeAnyRequest) {
  site_.SetSelf("la\"uncher", "new build");
  MessageBoxRecorder boxes;
  Run();
  // Refused as the list is read, as every name a Windows launcher cannot write is.
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{
                {std::string("\"la\"uncher\": the name holds \"\"\", which Windows does not "
                             "allow in names"),
                 std::string("Error in XML file!"), MessageIcon::Error}}));
  // The one request is the list; the launcher was not asked for.
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "update.sh"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));  // no local check, no fetch
  EXPECT_TRUE(rig_.Shown().buttonsEnabled);               // end steps ran
}
