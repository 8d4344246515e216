// brandsmith: brands a built launcher for one deployment. See --help.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "brandsmith/Branding.h"
#include "brandsmith/Options.h"
#include "brandsmith/Refusal.h"
#include "brandsmith/SetupProgram.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "version/Version.h"

namespace {

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
}

// The first option that applies wins: help, then print, then installer, and branding is what
// remains when none is set. The steps report failure by throwing, so kExitOk is returned only once
// the chosen one has finished.
int Run(const std::vector<std::string>& arguments) {
  using namespace brandsmith;
  const Options options = ParseOptions(arguments);
  if (options.help) {
    Print(stdout, UsageText());
  } else if (options.print) {
    Print(stdout, DescribeLauncher(options.launcher));
  } else if (options.installer) {
    MakeSetupProgram(options.launcher, *options.installer);
    Print(stdout, platform::Format("brandsmith: wrote %1\n", *options.installer));
  } else {
    const Branded branded = Brand(options);
    // A warning goes to stderr and leaves the exit code at kExitOk, because the launcher was
    // written all the same.
    if (!branded.warning.empty())
      Print(stderr, platform::Format("brandsmith: warning: %1\n", branded.warning));
    Print(stdout, platform::Format("brandsmith: wrote %1\n", branded.path));
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  argv = platform::os::Utf8Arguments(argc, argv);
  platform::os::PrepareConsole(platform::os::ConsoleUse::ParentsOnly);
  // Counts only as the sole argument; next to others, "--version" is left to ParseOptions.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(version::Line("brandsmith").c_str());
    return 0;
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  try {
    return Run(arguments);
  } catch (const brandsmith::Refusal& refusal) {
    // A refusal brings its own exit code, whereas the handler below gives other exceptions the
    // general kExitFailure.
    Print(stderr, platform::Format("brandsmith: %1\n", refusal.Message()));
    return refusal.Code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brandsmith: %s\n", e.what());
    return brandsmith::kExitFailure;
  }
}
