// packwriter OUT.pack ID=FILE.png ...: builds an image pack from PNG files, in the order given.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "skin/PackWriter.h"
#include "skin/PngPack.h"
#include "version/Version.h"

namespace {

const char kUsage[] =
    "usage: packwriter OUT.pack ID=FILE.png ...\n"
    "\n"
    "Builds an image pack (the launcher's skin resource) from PNG files, in the order given, and\n"
    "checks it by reading it back. OUT.pack is replaced whole or not at all.\n"
    "\n"
    "options:\n"
    "  -h, --help     this text\n"
    "      --version  the program's version\n";

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "packwriter: %s\n", message.c_str());
  return 1;
}

// Splits at the first "=", so the path may hold more of them: "12=a=b.png" is id 12 and file
// "a=b.png". On failure `error` is set and `image` is left as it was.
bool ParseImageArgument(const std::string& argument, skin::PackImage& image, std::string& error) {
  const size_t equals = argument.find('=');
  int id = 0;
  // Without an "=" the range to parse is empty; npos must not be added to the pointer.
  const char* end = argument.data() + (equals == std::string::npos ? 0 : equals);
  const auto [stop, status] = std::from_chars(argument.data(), end, id);
  // The number has to fill everything before the "=": "12x=a.png" parses 12 but stops at the "x"
  // and is refused. A number too large for an int is refused through `status`.
  if (equals == std::string::npos || equals == 0 || status != std::errc() || stop != end) {
    error = "\"" + argument + "\" is not ID=FILE.png";
    return false;
  }
  const std::string path = argument.substr(equals + 1);
  std::ifstream file(platform::FileSystemPath(path), std::ios::binary);
  std::ostringstream bytes;
  if (file) bytes << file.rdbuf();
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  image.Id = id;
  image.Png = std::move(bytes).str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  argv = platform::os::Utf8Arguments(argc, argv);
  platform::os::PrepareConsole(platform::os::ConsoleUse::ParentsOnly);
  const std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.size() == 2 && arguments[1] == "--version") {
    std::puts(version::Line("packwriter").c_str());
    return 0;
  }
  // The program's own name is counted too, so three means the output and one image.
  if (arguments.size() < 3) {
    std::fprintf(stderr, "packwriter: an output file and at least one image are needed\n\n%s",
                 kUsage);
    return 1;
  }

  std::vector<skin::PackImage> images;
  // Images start at index 2, after the output path. The first bad argument ends the run, before
  // anything has been written.
  for (size_t i = 2; i < arguments.size(); ++i) {
    skin::PackImage image;
    std::string error;
    if (!ParseImageArgument(arguments[i], image, error)) return Fail(error);
    images.push_back(std::move(image));
  }

  std::string pack;
  try {
    // WritePack reports images it cannot pack by throwing; the message becomes an ordinary failure
    // here.
    pack = skin::WritePack(images);
  } catch (const platform::Exception& e) {
    return Fail(e.Message());
  }
  platform::String problem;
  // The check reads the pack in memory, so a pack that fails it never reaches the output path.
  if (!skin::CheckPack(pack, &problem)) return Fail(problem);

  // Written whole or not at all: an existing pack stays as it was on failure.
  const std::string error = platform::os::ReplaceFileWhole(arguments[1], {pack}, false);
  if (!error.empty()) return Fail(error);
  return 0;
}
