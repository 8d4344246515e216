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

TEST(ReplacementScripts, BothFormsForEachCase) {
  struct Case {
    const char* name;
    ReplacementPlan plan;
    std::string batch;
    std::string shell;
  } cases[] = {
      {"listed under its own name",
       {4242, QStringLiteral("launcher"), QStringLiteral("launcher"), true},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 4242\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "del \"launcher\"\r\nren \"launcher.new\" \"launcher\"\r\nstart \"\" \"launcher\"\r\n"
       "del update.bat\r\n",
       "#!/bin/sh\nkill -TERM 4242 2>/dev/null\nsleep 2\nrm -f -- 'launcher'\n"
       "mv -f -- 'launcher.new' 'launcher'\nchmod +x -- 'launcher'\n./'launcher' </dev/null &\n"
       "rm -f -- 'update.sh'\n"},
      {"running under another name",
       {7, QStringLiteral("my launcher"), QStringLiteral("launcher"), false},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 7\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "del \"my launcher\"\r\nstart \"\" \"launcher\"\r\ndel update.bat\r\n",
       "#!/bin/sh\nkill -TERM 7 2>/dev/null\nsleep 2\nrm -f -- 'my launcher'\n"
       "chmod +x -- 'launcher'\n./'launcher' </dev/null &\nrm -f -- 'update.sh'\n"},
      {"inside a folder, with %, $, quotes and backquotes",
       {1, QStringLiteral("50% $HOME `x`"), QStringLiteral("bin\\it's 100%"), false},
       "@echo off\r\nchcp 65001\r\ntaskkill /PID 1\r\nping 127.0.0.1 -n 3 > nul\r\n"
       "del \"50%% $HOME `x`\"\r\nstart \"\" \"bin\\it's 100%%\"\r\ndel update.bat\r\n",
       "#!/bin/sh\nkill -TERM 1 2>/dev/null\nsleep 2\nrm -f -- '50% $HOME `x`'\n"
       "chmod +x -- 'bin/it'\\''s 100%'\n./'bin/it'\\''s 100%' </dev/null &\n"
       "rm -f -- 'update.sh'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::WindowsReplacementBatch(c.plan), c.batch);
    EXPECT_EQ(engine::ShellReplacementScript(c.plan), c.shell);
  }
}

TEST(ReplacementScripts, ShellTakesEveryNameLiterally) {
  TempDir dir;
  const std::string odd = "a b'$(touch pwned)`touch pwned2`\"é";
  WriteFile(dir / odd, "old");
  WriteFile(dir / (odd + ".new"), "#!/bin/sh\necho started > started.txt\n");
  ReplacementPlan plan{999999, QString::fromStdString(odd), QString::fromStdString(odd), true};
  WriteFile(dir / "update.sh", engine::ShellReplacementScript(plan));
  const std::string command =
      "cd '" + dir.Path().string() +
      "' && sed -i 's/sleep 2/sleep 0/' update.sh && sh update.sh && sleep 0.5";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "started.txt"), "started\n");
  EXPECT_FALSE(std::filesystem::exists(dir / (odd + ".new")));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
  EXPECT_FALSE(std::filesystem::exists(dir / "update.sh"));
}

namespace {

class SelfEntryTest : public SiteRun {
 protected:
  SelfEntryTest() { site_.Add({"a.txt", "alpha"}); }
  void Run() {
    auto settings = SiteSettings();
    settings.EndApplication = [] { FAIL() << "the application was ended"; };
    rig_.Run(settings);
  }
  void ExpectNoReplacement() {
    EXPECT_FALSE(std::filesystem::exists(dir_ / "update.sh"));
    EXPECT_EQ(rig_.status.Tag(), 3);
    EXPECT_EQ(rig_.status.Caption(), QStringLiteral("Could not update files"));
    EXPECT_TRUE(rig_.start.Enabled());                      // end steps ran
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));  // no local check, no fetch
  }
};

}  // namespace

TEST_F(SelfEntryTest, IdenticalExecutableMakesNoRequestAndGoesOn) {
  site_.SetSelf("launcher", "unused", Md5Hex(ReadFile(platform::ExecutablePath().toStdString())));
  Run();
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.path.find("launcher"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "update.sh"));
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "alpha");
}

TEST_F(SelfEntryTest, FailedDownloadWritesNoScript) {
  site_.SetSelf("bin\\launcher", "new build");
  std::filesystem::create_directory(dir_.Path() / "bin");
  TestServer failing([this](const Request& r) {
    if (r.path.find("launcher") != std::string::npos) return Reply{404, "<html>404</html>"};
    return site_.Handle(r);
  });
  auto settings = rig_.Settings(failing.BaseUrl());
  settings.LauncherFolder = QString::fromStdString(dir_.Path().string() + "/");
  MessageBoxRecorder boxes;
  rig_.Run(settings);
  EXPECT_EQ(boxes.Records(), (std::vector<MessageRecord>{{QStringLiteral("bin\\launcher"),
                                                          QStringLiteral("Unable to download..."),
                                                          MessageIcon::Error}}));
  EXPECT_EQ(failing.Requests()[1].path, "/bin%2Flauncher.bz2");
  ExpectNoReplacement();
}

TEST_F(SelfEntryTest, CopyWhoseDigestDiffersIsNotUsed) {
  site_.SetSelf("launcher", "new build", std::string(32, 'b'));
  MessageBoxRecorder boxes;
  Run();
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{{QStringLiteral("Hashes mismatch!"),
                                         QStringLiteral("launcher"), MessageIcon::Error}}));
  ExpectNoReplacement();
}

TEST_F(SelfEntryTest, PathWithAQuoteIsRefusedBeforeAnyRequest) {
  site_.SetSelf("la\"uncher", "new build");
  MessageBoxRecorder boxes;
  Run();
  EXPECT_EQ(boxes.Records(), (std::vector<MessageRecord>{{QStringLiteral("la\"uncher"),
                                                          QStringLiteral("Unable to download..."),
                                                          MessageIcon::Error}}));
  EXPECT_EQ(server_.Requests().size(), 1u);
  ExpectNoReplacement();
}
