// Build step: appends the launcher's resource bundle (string table, image pack, font, form
// pictures and the launcher marker) to a freshly linked launcher executable.
//
//   resbundle EXE --catalog FILE --pack FILE --font FILE --form-dir DIR
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/Catalog.h"
#include "config/LauncherMarker.h"
#include "platform/Files.h"
#include "platform/ResourceWriter.h"
#include "platform/System.h"
#include "version/Version.h"

namespace {

// The pack is stored under an integer id, while the font and the form pictures are stored under
// string names.
constexpr uint32_t kImagePackId = 1;
const char* kFontResource = "CAMBRIA";
const char* kFormPrefix = "FORM:";

// Replaces `out` with the whole file, so one buffer can serve several reads in turn. Binary mode
// keeps line-end bytes as they are. If the file can't be opened, `out` keeps its old contents.
bool ReadBytes(const std::string& path, std::string& out) {
  std::ifstream in(platform::FileSystemPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  out = std::move(bytes).str();
  return true;
}

// The form's pictures: the folder's files whose extension is ".png" in any case, by name.
std::vector<std::filesystem::path> FormPictures(const std::string& folder) {
  std::vector<std::filesystem::path> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(platform::FileSystemPath(folder))) {
    std::string extension = platform::Utf8Path(entry.path().extension());
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII extension could otherwise give. ".PNG" becomes ".png".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && extension == ".png") pictures.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the order in which main adds the
  // pictures independent of it.
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "resbundle: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  argv = platform::os::Utf8Arguments(argc, argv);
  platform::os::PrepareConsole(platform::os::ConsoleUse::ParentsOnly);
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(version::Line("resbundle").c_str());
    return 0;
  }
  // Ten is the program name, EXE and four option/value pairs.
  if (argc != 10) {
    return Fail("usage: resbundle EXE --catalog FILE --pack FILE --font FILE --form-dir DIR");
  }
  const std::string exe = argv[1];
  std::string catalog, pack, font, form_dir;
  // Options sit at 2, 4, 6 and 8, each with its value one place later, so the pairs may come in
  // any order.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--catalog")
      catalog = argv[i + 1];
    else if (option == "--pack")
      pack = argv[i + 1];
    else if (option == "--font")
      font = argv[i + 1];
    else if (option == "--form-dir")
      form_dir = argv[i + 1];
    else
      return Fail("unknown option " + option);
  }

  // EXE is both input and output: its program image is taken from here and written back to the
  // same path at the end.
  const auto image = platform::ResourceBundle::FromFile(std::string(exe));
  if (!image) return Fail(exe + " carries a damaged resource bundle");
  platform::ResourceWriter writer;

  std::string bytes;
  if (!ReadBytes(catalog, bytes)) return Fail("cannot read " + catalog);
  for (const auto& [id, text] : config::ParseCatalogSource(bytes)) writer.AddString(id, text);
  if (!ReadBytes(pack, bytes)) return Fail("cannot read " + pack);
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(kImagePackId), bytes);
  if (!ReadBytes(font, bytes)) return Fail("cannot read " + font);
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Name(std::string(kFontResource)), bytes);
  // Declared outside the try block because the loop below needs it. A missing folder makes the
  // directory iterator throw, which ends the run with exit code 1; an empty folder just adds no
  // pictures.
  std::vector<std::filesystem::path> pictures;
  try {
    pictures = FormPictures(form_dir);
  } catch (const std::filesystem::filesystem_error& e) {
    return Fail(std::string("cannot list ") + form_dir + ": " + e.code().message());
  }
  for (const std::filesystem::path& picture : pictures) {
    const std::string path = platform::Utf8Path(picture);
    if (!ReadBytes(path, bytes)) return Fail("cannot read " + path);
    // The stem keeps its case: "Login.PNG" is stored as "FORM:Login".
    writer.Add(
        platform::RT_RCDATA,
        platform::ResourceId::Name(std::string(kFormPrefix) + platform::Utf8Path(picture.stem())),
        bytes);
  }
  writer.Add(platform::RT_RCDATA,
             platform::ResourceId::Name(std::string(config::kLauncherMarkerName)),
             std::string(config::kLauncherMarkerBytes));

  // Writing comes after every input has been read, so an input that can't be opened ends the run
  // before this call. An empty string means success.
  const std::string error =
      platform::WriteExecutable(std::string(exe), image->ProgramImage(), writer);
  if (!error.empty()) return Fail(error);
  return 0;
}
