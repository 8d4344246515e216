// Writes the demo game the README's main command publishes: a few hundred files in nested
// folders, two copies too large to batch, names with spaces and non-ASCII letters, and a small
// game program. The same files come out on every run.
//
//   demogame OUT_DIR

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/System.h"
#include "version/Version.h"

namespace fs = std::filesystem;

namespace {

// Large enough that even their compressed copies are fetched one request each.
constexpr size_t kLargeFileBytes = 10 * 1024 * 1024;

// A xorshift generator: the same seed gives the same sequence, which is what keeps the files equal
// from run to run. The standard library's distributions may differ between implementations, while
// this arithmetic does not.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The seed must not be 0: shifting and xoring a zero state gives zero again, so the sequence
  // would never leave it.
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::string Bytes(size_t n) {
    std::string out(n, '\0');
    // One draw fills eight bytes, lowest byte first whatever the machine's byte order. For n = 12
    // the second draw supplies only its four low bytes.
    for (size_t i = 0; i < n; i += 8) {
      const uint64_t v = Next();
      for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
    }
    return out;
  }
  // Text that compresses well, as game data often does.
  std::string Text(size_t n) {
    static const char* words[] = {"dusk ", "hollow ", "lantern ", "ember ", "warden ",
                                  "mist ", "rune ",   "gate ",    "shade ", "crown "};
    std::string out;
    while (out.size() < n) out += words[Next() % 10];
    // The loop may overshoot by part of a word, so the text is cut to exactly n bytes, perhaps in
    // the middle of a word.
    out.resize(n);
    return out;
  }

 private:
  uint64_t state_;
};

// Creates missing parent folders and replaces an existing file. A failed open also leaves the
// stream in a failed state, so the one check after the write covers both.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + platform::Utf8Path(path));
}

void WriteGameProgram(const fs::path& root) {
  const fs::path program = root / "game" / "duskhollow.sh";
  Write(program,
        "#!/bin/sh\n"
        "# The demo game: it only says that it started.\n"
        "echo \"Duskhollow started in $(pwd)\"\n");
  // Only adds the execute bits; the read and write bits the file was created with stay.
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

}  // namespace

int main(int argc, char** argv) {
  argv = platform::os::Utf8Arguments(argc, argv);
  platform::os::PrepareConsole(platform::os::ConsoleUse::ParentsOnly);
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(version::Line("demogame").c_str());
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: demogame OUT_DIR\n");
    return 2;
  }
  const fs::path root = platform::FileSystemPath(argv[1]);
  try {
    // All files draw from this one generator, so their contents depend on the order of the calls.
    // A draw added or removed here changes each random file written after it.
    Random random(0x9E3779B97F4A7C15ull);
    WriteGameProgram(root);
    Write(root / "game" / "settings.ini", "[video]\nwidth=1280\nheight=720\n");  // a once entry
    Write(root / "game" / "core.dat", random.Bytes(64 * 1024));                  // a critical entry
    Write(root / "Data" / "world.pak", random.Bytes(kLargeFileBytes));
    Write(root / "Data" / "Music" / "Main theme.ogg", random.Bytes(kLargeFileBytes + 123'457));

    const std::vector<std::string> regions = {"Ashen Vale", "Crypt of Ürsa", "Dusk Harbor",
                                              "Hollow Keep", "Sélune Marsh"};
    const std::vector<std::string> kinds = {"Textures", "Models", "Sounds"};
    // The five files written above. With 5 regions of 3 * 20 + 1 files and 40 locale files the
    // final count is 350.
    int files = 5;
    for (const auto& region : regions) {
      for (const auto& kind : kinds) {
        for (int i = 0; i < 20; ++i) {
          // Drops the last letter of the kind for the file name: "Textures" gives "Texture 0.bin".
          const fs::path path =
              root / "Data" / "Maps" / platform::FileSystemPath(region) / kind /
              (kind.substr(0, kind.size() - 1) + " " + std::to_string(i) + ".bin");
          // From 1,000 to 120,999 bytes. Drawn in its own statement, so the size comes before the
          // contents in the sequence.
          const size_t size = 1000 + random.Next() % 120'000;
          // Of each 20 files, the 7 whose number divides by 3 hardly compress; the other 13
          // compress well.
          Write(path, i % 3 == 0 ? random.Bytes(size) : random.Text(size));
          ++files;
        }
      }
      Write(root / "Data" / "Maps" / platform::FileSystemPath(region) /
                platform::FileSystemPath("région.txt"),
            random.Text(2000));
      ++files;
    }
    for (int i = 0; i < 40; ++i) {
      Write(root / "Locale" / ("strings " + std::to_string(i) + ".txt"), random.Text(500 + i * 37));
      ++files;
    }
    std::printf("wrote %d files to %s\n", files, platform::Utf8Path(root).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demogame: %s\n", e.what());
    return 1;
  }
  return 0;
}
