#include "engine/SelfReplace.h"

#include <utility>

#include <curl/curl.h>

#include <filesystem>
#include <fstream>

#include "engine/Decoder.h"
#include "engine/RunState.h"
#include "engine/ServerUrl.h"
#include "engine/StatusText.h"
#include "engine/Transfer.h"
#include "platform/Counter.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace engine {

namespace {

const String kUnableToDownload = std::string("Unable to download...");
// The replacement script's name, for the shell and for cmd.
const char* kShellScriptName = "update.sh";
const char* kBatchName = "update.bat";
// How long the replacement script waits for the launcher to end by itself, in tenths of a second.
constexpr int kOwnEndTenths = 20;
// How long the replacement script gives the new copy to fail to start.
constexpr int kStartProbeSeconds = 1;

SelfReplaceResult Failed(FetchContext& run, const String* boxText) {
  if (boxText) run.Report.ShowMessage(*boxText, kUnableToDownload, platform::MessageIcon::Error);
  run.Report.SetStatus(RunStatus::Failed);
  run.Report.Publish();
  return kSelfFailed;
}

// Single-quoted for the shell: every byte is taken literally.
std::string ShellQuote(const String& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A name for the batch file, with every "%" doubled.
std::string BatchName(const String& text) {
  std::string name = text;
  for (size_t pos = 0; (pos = name.find('%', pos)) != std::string::npos; pos += 2) {
    name.insert(pos, 1, '%');
  }
  return "\"" + name + "\"";
}

// The copy's address: the whole path percent-encoded, so a "/" inside it is sent as "%2F".
std::string SelfAddress(const FetchContext& run, const String& path) {
  return ServerUrl(run.Settings.ServerAddress, platform::ToSystemPath(path) + ".bz2",
                   FolderSlashes::Encoded);
}

void SaveScript(const String& path, const std::string& text) {
  std::ofstream out(platform::FileSystemPath(path), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw platform::EFCreateError(std::string("Cannot create file ") + path);
}

}  // namespace

SelfReplaceResult ReplaceSelf(FetchContext& run, const File& self) {
  Digest running{};
  if (FileDigest(platform::ExecutablePath(), running, run.Report.Observer) && running == self.Hash)
    return kSelfCurrent;
  if (self.Path.find('"') != std::string::npos) return Failed(run, &self.Path);

  run.Report.Display.Status = RunStatus::Downloading;
  run.Report.Display.StatusText =
      WithParameter(run.Report.CatalogText(static_cast<int>(RunStatus::Downloading)), self.Path);
  run.Report.Publish();

  FileList list{self, File()};
  run.Fetch.DownloadList = &list;
  run.Fetch.Current = 0;
  run.Progress().DigestMismatch = false;
  // A copy of unknown size (no "size" listed) shows what arrives as all there is.
  run.Progress().Expected = self.Size > 0 ? static_cast<uint64_t>(self.Size) : 0;
  const std::string url = SelfAddress(run, self.Path);
  SetupDownloadTransfer(run.Transfer.SharedHandle.get(), run, url);
  run.Transfer.Mark = platform::CounterNow();
  const CURLcode result = curl_easy_perform(run.Transfer.SharedHandle.get());
  ReportTransferProblem(run.Settings, run.Transfer.SharedHandle.get(), result, url,
                        run.Fetch.ErrorText);
  if (run.Transfer.CallbackError)
    std::rethrow_exception(std::exchange(run.Transfer.CallbackError, nullptr));
  // Whatever happened, the copy's file is not written to any more.
  const bool complete = run.Fetch.Current >= 1;
  CloseOutput(run);
  RemoveParts(run.GameFolder());
  run.Fetch.DownloadList = nullptr;
  if (result != CURLE_OK || !complete) {
    const String path = complete ? String() : self.Path;
    return Failed(run, &path);
  }
  // A copy that was not what the list says was removed after its "Hashes mismatch!" box.
  if (run.Progress().DigestMismatch) return Failed(run, nullptr);

  const bool written_as_new = self.Path == platform::ExecutableName();
  const String written =
      platform::ToSystemPath(self.Path + (written_as_new ? std::string(".new") : String()));
  Digest copy{};
  if (!FileDigest(written, copy, run.Report.Observer, run.GameFolder()) || copy != self.Hash)
    return Failed(run, nullptr);

  run.Transfer.SharedHandle.reset();

  const String folder = std::string(run.GameFolder());
  ReplacementPlan plan;
  plan.pid = platform::CurrentProcessId();
  plan.runningName = platform::ExecutableName();
  plan.listedPath = self.Path;
  // Only the copy this run wrote and verified: a ".new" left by an earlier run may be partial.
  plan.renameNew = written_as_new;
  // The script this system's detached start runs: "update.bat" for cmd, "update.sh" for the shell.
  const bool batch = platform::os::DetachedScriptKind() == platform::os::ScriptKind::WindowsBatch;
  const String script = folder + std::string(batch ? kBatchName : kShellScriptName);
  SaveScript(script, batch ? WindowsReplacementBatch(plan) : ShellReplacementScript(plan));
  platform::StartDetachedShellScript(script, folder);
  if (run.Settings.EndApplication) {
    run.Settings.EndApplication();
  } else {
    platform::ExitProcess(0);
  }
  return kSelfReplacing;
}

void RemoveKeptCopy(const String& executablePath) {
  const std::filesystem::path kept =
      platform::FileSystemPath(executablePath + std::string(kKeptSuffix));
  std::error_code error;
  if (std::filesystem::is_regular_file(kept, error)) std::filesystem::remove(kept, error);
}

// The new copy counts as started when it still runs after kStartProbeSeconds, or has ended by then
// with a status below 126 (126 and 127 are the shell's "cannot run" and "not found").
std::string ShellReplacementScript(const ReplacementPlan& plan) {
  const String listed = platform::ToSystemPath(plan.listedPath);
  const std::string running = ShellQuote(plan.runningName);
  const std::string target = ShellQuote(listed);
  const std::string kept = ShellQuote(listed + std::string(kKeptSuffix));
  const std::string pid = std::to_string(plan.pid);
  std::string s = "#!/bin/sh\n";
  // The launcher ends by itself right after starting this script; it is asked to close only when
  // it has not ended within a moment, so that it ends with its own exit code.
  s += "n=0\n";
  s += "while kill -0 " + pid + " 2>/dev/null && [ $n -lt " + std::to_string(kOwnEndTenths) +
       " ]; do sleep 0.1; n=$((n + 1)); done\n";
  s += "kill -TERM " + pid + " 2>/dev/null\n";
  s += "sleep 2\n";
  s += "mv -f -- " + running + " " + kept + "\n";
  if (plan.renameNew) {
    s += "mv -f -- " + ShellQuote(listed + std::string(".new")) + " " + target + "\n";
  }
  s += "started=no\n";
  s += "if [ -f " + target + " ] && chmod +x -- " + target + "; then\n";
  s += "  ./" + target + " </dev/null &\n";
  s += "  child=$!\n";
  s += "  sleep " + std::to_string(kStartProbeSeconds) + "\n";
  s += "  if kill -0 \"$child\" 2>/dev/null; then started=yes; else wait \"$child\"; "
       "[ $? -lt 126 ] && started=yes; fi\n";
  s += "fi\n";
  // The kept launcher comes back; it is not started again, or a copy that cannot run would be
  // fetched and tried over and over.
  s += "[ $started = yes ] || mv -f -- " + kept + " " + running + "\n";
  s += "rm -f -- " + ShellQuote(std::string(kShellScriptName)) + "\n";
  return s;
}

std::string WindowsReplacementBatch(const ReplacementPlan& plan) {
  const std::string running = BatchName(plan.runningName);
  const std::string target = BatchName(plan.listedPath);
  const std::string kept = BatchName(plan.listedPath + std::string(kKeptSuffix));
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line("@echo off");
  line("chcp 65001");
  line("taskkill /PID " + std::to_string(plan.pid));
  line("ping 127.0.0.1 -n 3 > nul");
  line("move /y " + running + " " + kept + " > nul");
  if (plan.renameNew) {
    line("ren " + BatchName(plan.listedPath + std::string(".new")) + " " + target);
  }
  line("if not exist " + target + " goto restore");
  line("start \"\" " + target);
  line("if not errorlevel 1 goto done");
  line(":restore");
  line("move /y " + kept + " " + running + " > nul");
  line(":done");
  line(std::string("del ") + kBatchName);
  return s;
}

}  // namespace engine
