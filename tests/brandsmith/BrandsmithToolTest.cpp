// The built brandsmith tool, run as an operator runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <vector>

#include "FakeLauncher.h"
#include "Printers.h"
#include "Processes.h"
#include "SignedProgram.h"
#include "SigningKeys.h"
#include "SystemFacts.h"
#include "TempDir.h"
#include "platform/Text.h"

#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/ListSignature.h"
#include "skin/PngPack.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Carries what one run of the tool leaves behind: its exit code and its two output streams. A test
// writes input files into its own directory, runs the executable through RunBrandsmith, and judges
// the ToolRun together with the files on disk. Stored settings are read back by SettingsIn, so a
// wrong value in the launcher shows up even if --print would hide it. Tests that go through
// several runs depend on their order, because each run works on the launcher as the one before
// left it.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Takes `first` by value so that it can be extended and handed back. Order is kept, which lets
// callers put the launcher path or the option under test ahead of the shared settings.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Starts the executable as a separate process, with its path as argv[0] and `arguments` after it.
// The scratch directory given to RunTool is not the fixture's `dir`, so tests that count the
// entries in `dir` are not disturbed by it.
ToolRun RunBrandsmith(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {BRANDSMITH_EXECUTABLE};
  for (const std::string& argument : arguments) argv.push_back(argument);
  const TempDir scratch;
  const testsupport::ToolResult result = testsupport::RunTool(argv, scratch.Path().string());
  return {result.exitCode, std::string(result.out), std::string(result.err)};
}

// Permission bits of `path`, with the file type masked off: a regular file with st_mode 0100750
// gives 0750. If stat fails, the expectation is recorded and the zeroed struct makes the result 0.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Decodes the settings straight from the resource bundle of the launcher at `path`, independently
// of what the tool prints. It returns a value, so it can only use EXPECT; GoogleTest's ASSERT
// macros need a void function.
config::Settings SettingsIn(const std::string& path) {
  const auto bundle = platform::ResourceBundle::FromFile(std::string(path));
  EXPECT_TRUE(bundle);
  const auto* entry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId));
  config::Settings settings;
  // A launcher without a settings entry fails here and yields default settings, because the null
  // check comes before Load.
  EXPECT_TRUE(entry && config::DecodeSettings(bundle->Load(*entry), settings));
  return settings;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a directory
// holding a single unbranded file, "launcher". The tests that count directory entries build on
// that one file.
class BrandsmithTool : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(launcher, brandsmithtest::FakeLauncher()); }

  std::string Path(const std::string& name) const { return std::string(dir / name); }

  // Must stay above `launcher`: members are initialised in declaration order, and the launcher
  // path is made from `dir`.
  TempDir dir;
  const std::string launcher = dir / "launcher";
};

TEST_F(BrandsmithTool, BrandsInPlaceKeepingTheRunBitAndPrintsTheSettings) {
  if (testsupport::kFilesHaveRunBits) {
    // 0750 is neither of the usual modes for new files, 0644 and 0755, so a launcher rewritten
    // with default permissions would be noticed.
    ASSERT_EQ(chmod(launcher.c_str(), 0750), 0);
  }
  // Mixes the two ways to give a value, "--server URL" as two arguments and "--game=PATH" as one,
  // so both forms are parsed in the same run.
  const ToolRun brand = RunBrandsmith(
      {Path("launcher"), std::string("--server"), std::string("https://up.example.org/g/"),
       std::string("--shortcut"), std::string("Duskhollow"), std::string("--game=bin/game"),
       std::string("--news"), std::string("https://news.example.org/"),
       std::string("--reserved-text"), std::string("kept")});
  ASSERT_EQ(brand.exitCode, 0) << brand.err;
  if (testsupport::kFilesHaveRunBits) {
    EXPECT_EQ(Mode(launcher), 0750u);
  }
  // The path is stored with Windows separators whatever the operator typed: "bin/game" becomes
  // "bin\game".
  EXPECT_EQ(SettingsIn(launcher).GamePath, std::string("bin\\game"));

  const ToolRun print = RunBrandsmith({std::string("--print"), Path("launcher")});
  ASSERT_EQ(print.exitCode, 0) << print.err;
  // Each expected text includes its line end, so a value with anything added after it does not
  // match. The order of the lines is not checked here.
  for (const char* line : {"Reserved text: kept\n", "Server address: https://up.example.org/g/\n",
                           "Shortcut name: Duskhollow\n", "Skip shortcut: no\n",
                           "Reserved flag: no\n", "Game path: bin\\game\n",
                           "News address: https://news.example.org/\n", "Image pack: (none)\n"}) {
    EXPECT_TRUE(print.out.find(platform::ValidUtf8(line)) != std::string::npos)
        << line << print.out;
  }
  // No temporary file is left beside the launcher.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(BrandsmithTool, OutWritesACopyAndLeavesTheInputUnchanged) {
  // The input is compared byte for byte after the run, since --out must write the branded result
  // elsewhere and never touch the launcher it read.
  const std::string before = ReadFile(launcher);
  const ToolRun run =
      RunBrandsmith({Path("launcher"), std::string("--out"), Path("branded"),
                     std::string("--server=http://10.1.2.3:8000/"), std::string("--no-shortcut"),
                     std::string("--game"), std::string("game")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(launcher), before);
  const config::Settings s = SettingsIn(dir / "branded");
  EXPECT_EQ(s.ServerAddress, std::string("http://10.1.2.3:8000/"));
  EXPECT_TRUE(s.SkipShortcut);
  if (testsupport::kFilesHaveRunBits) {
    // Asks for the owner's run bit alone, so the group and other bits are free to differ.
    EXPECT_TRUE(Mode(dir / "branded") & 0100);
  }
}

// Passes all three kinds of skin file in one run, then checks the result twice: the pack through
// the resource bundle, and all of them through --print.
TEST_F(BrandsmithTool, ReskinsWithCheckedFilesAndPrintShowsThem) {
  WriteFile(dir / "skin.pack", brandsmithtest::ImagePack());
  const std::string font = brandsmithtest::FontOfFamily("Duskhollow Serif");
  WriteFile(dir / "font.otf", font);
  // kPng is the 8-byte PNG signature followed by plain text, and it is accepted as a form picture.
  // Pictures inside an image pack are held to more: there the same bytes are refused because they
  // do not decode.
  WriteFile(dir / "close.png", brandsmithtest::kPng);
  const ToolRun run =
      RunBrandsmith({Path("launcher"), std::string("--image-pack"), Path("skin.pack"),
                     std::string("--font"), Path("font.otf"), std::string("--form-picture"),
                     std::string("CloseBtn.UpPict=") + Path("close.png"), std::string("--server"),
                     std::string("https://up.example.org/"), std::string("--no-shortcut"),
                     std::string("--game"), std::string("game")});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const auto bundle = platform::ResourceBundle::FromFile(Path("launcher"));
  ASSERT_TRUE(bundle);
  // The image pack lives in the RCDATA resource with id 1 and must come back exactly as it was in
  // the file, not re-encoded.
  const auto* pack = bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(1));
  ASSERT_TRUE(pack);
  EXPECT_EQ(bundle->Load(*pack), ReadFile(dir / "skin.pack"));

  const ToolRun print = RunBrandsmith({std::string("--print"), Path("launcher")});
  ASSERT_EQ(print.exitCode, 0) << print.err;
  // Sizes are computed from the inputs rather than written out; for kPng, 8 signature bytes and 17
  // of text give "(25 bytes)". The font face is the family name read from the font itself, as no
  // option states it.
  for (const std::string& line :
       {platform::Format("Image pack: %1 bytes\n", ReadFile(dir / "skin.pack").size()),
        platform::Format("Font: %1 bytes\n", font.size()),
        std::string("Font face: Duskhollow Serif\n"),
        platform::Format("Form picture: CloseBtn.UpPict (%1 bytes)\n", brandsmithtest::kPng.size()),
        std::string("Skip shortcut: yes\n")}) {
    EXPECT_TRUE(print.out.find(line) != std::string::npos) << line << print.out;
  }
}

// The fake launcher has the marker and strings but no settings entry, so it is recognised as a
// launcher and still has nothing to print. That counts as a failure with exit code 1.
TEST_F(BrandsmithTool, PrintOfAnUnbrandedLauncherSaysSo) {
  const ToolRun run = RunBrandsmith({std::string("--print"), Path("launcher")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.find(std::string("carries no settings")) != std::string::npos) << run.err;
}

TEST_F(BrandsmithTool, HelpExplainsTheOptions) {
  const ToolRun run = RunBrandsmith({std::string("--help")});
  EXPECT_EQ(run.exitCode, 0);
  // Looks for the option names only, so the help wording can change freely while dropping one of
  // these options from it fails.
  for (const char* option : {"--server", "--shortcut", "--game", "--no-shortcut", "--news", "--out",
                             "--print", "--font", "--form-picture", "--connections"}) {
    EXPECT_TRUE(run.out.find(platform::ValidUtf8(option)) != std::string::npos) << option;
  }
}

// Runs each bad input against files that must stay as they are. Exit code 2 goes with a problem in
// the options, 1 with a problem in a file or path they name. The closing count of 9 is the
// launcher from SetUp plus the eight files written below, so it has to change whenever a file is
// added or removed here.
TEST_F(BrandsmithTool, RefusalsNameTheProblemAndLeaveTheInputUnchanged) {
  WriteFile(dir / "not-a-launcher", "plain program without resources");
  // Has a proper resource bundle with a marker entry, but the wrong bytes in it. It shows that the
  // marker's content is compared and not just its presence.
  WriteFile(dir / "wrong-marker", brandsmithtest::FakeLauncher("Someone else's program"));
  WriteFile(dir / "bad.png", "GIF89a not a png");
  WriteFile(dir / "bad.ttf", "wOFF web font");
  WriteFile(dir / "good.png", brandsmithtest::kPng);
  std::string damagedPack = brandsmithtest::ImagePack();
  // Flips one bit in the middle and keeps the length, so a check of the size alone would let this
  // pack through.
  damagedPack[damagedPack.size() / 2] ^= 0x01;
  WriteFile(dir / "damaged.pack", damagedPack);
  std::vector<int32_t> withoutOne = skin::WindowImageIds();
  // Every other picture in the pack is real, which leaves the absent id as the only reason to
  // refuse it. If the window stopped needing 153, nothing would be erased and this case would no
  // longer describe a bad pack.
  std::erase(withoutOne, 153);
  WriteFile(dir / "short.pack", brandsmithtest::ImagePack(withoutOne));
  // The only name record has id 2, the style name. The family name is id 1 in the OpenType name
  // table, so the font is well formed but has no family to report.
  WriteFile(dir / "nameless.ttf", brandsmithtest::FontWithNames({{3, 1, 0x0409, 2, "Regular"}}));

  // Everything a first branding needs except the server address. Cases add a good or bad --server
  // to it, so that just the one thing under test is wrong.
  const std::vector<std::string> settings = {std::string("--shortcut"), std::string("Duskhollow"),
                                             std::string("--game"), std::string("bin/game")};
  const std::string server = std::string("--server=https://up.example.org/");
  // One refusal per row. The "bad PNG" row names a good picture before the bad one, so it also
  // shows that nothing is written when a later file fails. The --connections rows cover both sides
  // of the range 1 to 6, a word, and 99999999999, which is beyond the 2147483647 of a 32-bit int
  // and must be refused rather than wrapped into range.
  const struct {
    const char* name;
    // Name of the input inside `dir`. It need not exist: "no-such-launcher" is there to be absent.
    std::string file;
    std::vector<std::string> arguments;
    int exitCode;
    // A fragment of the error text, not the whole of it; the loop looks for it anywhere in stderr.
    const char* message;
  } cases[] = {
      {"bad address", "launcher", Joined({std::string("--server=not an address/")}, settings), 2,
       "must be an http:// or https:// address"},
      {"address without /", "launcher",
       Joined({std::string("--server=https://up.example.org")}, settings), 2,
       "must end with \"/\""},
      {"ftp address", "launcher", Joined({std::string("--server=ftp://up.example.org/")}, settings),
       2, "http:// or https://"},
      {"game path with ..",
       "launcher",
       {server, std::string("--no-shortcut"), std::string("--game=../game")},
       2,
       "no \"..\""},
      {"rooted game path",
       "launcher",
       {server, std::string("--no-shortcut"), std::string("--game=/usr/bin/game")},
       2,
       "not rooted"},
      {"shortcut with a folder",
       "launcher",
       {server, std::string("--shortcut=a/b"), std::string("--game=game")},
       2,
       "file name"},
      {"missing --game", "launcher", {server, std::string("--no-shortcut")}, 2, "need --game PATH"},
      {"unknown option", "launcher", Joined({server, std::string("--colour=red")}, settings), 2,
       "unknown option --colour"},
      {"not a launcher", "not-a-launcher", Joined({server}, settings), 1, "is not a launcher"},
      {"wrong marker", "wrong-marker", Joined({server}, settings), 1, "is not a launcher"},
      {"missing file", "no-such-launcher", Joined({server}, settings), 1, "does not exist"},
      {"bad PNG", "launcher",
       Joined({server, std::string("--form-picture"),
               std::string("CloseBtn.UpPict=") + Path("good.png"), std::string("--form-picture"),
               std::string("MinBtn.UpPict=") + Path("bad.png")},
              settings),
       1, "is not a PNG image"},
      {"missing PNG",
       "launcher",
       {std::string("--form-picture"), std::string("MinBtn.UpPict=") + Path("none.png")},
       1,
       "does not exist"},
      {"bad font",
       "launcher",
       {std::string("--font"), Path("bad.ttf")},
       1,
       "is not a TrueType or OpenType font"},
      {"bad pack",
       "launcher",
       {std::string("--image-pack"), Path("damaged.pack")},
       1,
       "is not a valid image pack"},
      {"pack without an image the window needs",
       "launcher",
       {std::string("--image-pack"), Path("short.pack")},
       1,
       "lacks image 153"},
      {"font without a family name",
       "launcher",
       {std::string("--font"), Path("nameless.ttf")},
       1,
       "names no font family"},
      {"first branding without a server",
       "launcher",
       {std::string("--no-shortcut"), std::string("--game=game")},
       2,
       "carries no settings yet, so they need --server URL"},
      {"bad link address", "launcher",
       Joined({server, std::string("--discord=discord.gg/x")}, settings), 2,
       "the Discord address must be an http:// or https:// address"},
      {"no connections", "launcher", Joined({server, std::string("--connections=0")}, settings), 2,
       "--connections takes a whole number from 1 to 6"},
      {"negative connections", "launcher",
       Joined({server, std::string("--connections=-1")}, settings), 2,
       "--connections takes a whole number from 1 to 6"},
      {"more connections than the limit", "launcher",
       Joined({server, std::string("--connections=7")}, settings), 2,
       "--connections takes a whole number from 1 to 6"},
      {"connections that are no number", "launcher",
       Joined({server, std::string("--connections=two")}, settings), 2,
       "--connections takes a whole number from 1 to 6"},
      {"connections past an int", "launcher",
       Joined({server, std::string("--connections=99999999999")}, settings), 2,
       "--connections takes a whole number from 1 to 6"},
      {"out into a missing folder", "launcher",
       Joined({server, std::string("--out"), Path("no/such/folder/launcher")}, settings), 1,
       "cannot create"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure below. The checks are EXPECTs, so one failing row does
    // not keep the rest from running.
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    // Remembered before the run so that an absent input can be checked too: the tool must not
    // create a file at a path it was only asked to read.
    const bool exists = std::filesystem::exists(path);
    const std::string before = exists ? ReadFile(path) : std::string();
    const ToolRun run = RunBrandsmith(Joined({Path(c.file)}, c.arguments));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The refusal has to be the very first thing on stderr, and stdout must stay empty, so scripts
    // can tell an error from output.
    EXPECT_TRUE(run.err.starts_with(std::string("brandsmith: "))) << run.err;
    EXPECT_TRUE(run.err.find(platform::ValidUtf8(c.message)) != std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::filesystem::exists(path), exists);
    if (exists) {
      EXPECT_EQ(ReadFile(path), before);
    }
  }
  // Nothing else appeared: no output file, no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 9);
}

}  // namespace

TEST_F(BrandsmithTool, ImagePackWithAWindowPictureThatDoesNotDecodeIsRefused) {
  // Only image 50 is broken, and it still begins with a PNG signature, so the pack is refused only
  // if its pictures are really decoded. ImagePack marks an id as broken only when it is among the
  // ids it writes, so 50 has to remain one of the window's images.
  WriteFile(dir / "broken.pack", brandsmithtest::ImagePack(skin::WindowImageIds(), {50}));
  const std::string before = ReadFile(launcher);
  const ToolRun run =
      RunBrandsmith({Path("launcher"), std::string("--image-pack"), Path("broken.pack")});
  EXPECT_EQ(run.exitCode, 1);
  // The picture decoder may say why first; the last line is the refusal.
  EXPECT_TRUE(run.err.find(platform::Format("brandsmith: image pack \"%1\" lacks image 50 (or it "
                                            "is not a picture)",
                                            Path("broken.pack"))) != std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(launcher), before);
}

// Follows one launcher through five changes and prints, each building on the last: brand, add a
// key, change the server, drop the key. The settings not named in a run must survive it.
TEST_F(BrandsmithTool, ListKeyIsEmbeddedAsHexPrintedKeptByOtherChangesAndDroppedByAnEmptyOne) {
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(dir / "list.pub", keys.publicPem);
  const std::vector<std::string> settings = {std::string("--server=https://up.example.org/"),
                                             std::string("--no-shortcut"),
                                             std::string("--game=game")};
  ToolRun run = RunBrandsmith(Joined({Path("launcher")}, settings));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The key alone, without retyping the settings.
  run = RunBrandsmith({Path("launcher"), std::string("--list-key"), Path("list.pub")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string key = SettingsIn(launcher).ListPublicKey;
  EXPECT_EQ(key, std::string(engine::ListPublicKeyFromPem(keys.publicPem)));
  // An Ed25519 public key is 32 bytes, so its hex form is 64 digits. This holds the stored form to
  // that length without relying on the engine's own conversion, used in the check above.
  EXPECT_EQ(key.size(), 64);
  EXPECT_EQ(SettingsIn(launcher).ServerAddress, std::string("https://up.example.org/"));
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  EXPECT_TRUE(run.out.find(std::string("List key: ") + key + '\n') != std::string::npos) << run.out;

  // Names the server alone. The options a first branding requires can be left out now because the
  // launcher already carries settings.
  run = RunBrandsmith(std::vector<std::string>{Path("launcher"), std::string("--server"),
                                               std::string("https://mirror.example.org/")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(SettingsIn(launcher).ListPublicKey, key);

  // An empty value removes the key, unlike leaving the option out, which keeps it.
  run = RunBrandsmith({Path("launcher"), std::string("--list-key=")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(SettingsIn(launcher).ListPublicKey.empty());
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  EXPECT_TRUE(run.out.find(std::string("List key: (none)\n")) != std::string::npos) << run.out;
}

// The order of the two --list-key options has meaning: the first is the current key, the second
// the next one.
TEST_F(BrandsmithTool, SecondListKeyIsTheNextKeyPrintedAndDroppedByOneKeyAlone) {
  const signingtest::KeyPair current = signingtest::NewKeyPair(), next = signingtest::NewKeyPair();
  WriteFile(dir / "current.pub", current.publicPem);
  WriteFile(dir / "next.pub", next.publicPem);
  const std::string currentHex = engine::ListPublicKeyFromPem(current.publicPem);
  const std::string nextHex = engine::ListPublicKeyFromPem(next.publicPem);
  ToolRun run = RunBrandsmith({Path("launcher"), std::string("--server=https://up.example.org/"),
                               std::string("--no-shortcut"), std::string("--game=game"),
                               std::string("--list-key"), Path("current.pub"),
                               std::string("--list-key"), Path("next.pub")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Both keys share one settings field, separated by a space: 64 + 1 + 64 = 129 characters. Code
  // that reads the field cannot assume a single key.
  EXPECT_EQ(SettingsIn(launcher).ListPublicKey, currentHex + " " + nextHex);
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  // Searched as one text, so the two lines must be adjacent and in this order.
  EXPECT_NE(run.out.find("List key: " + currentHex + "\nNext list key: " + nextHex + "\n"),
            std::string::npos)
      << run.out;

  // Taken while the launcher holds both keys, so a refused run that dropped or swapped either
  // would be caught.
  const std::string before = ReadFile(launcher);
  // Combinations refused as option errors, with exit code 2, though every file named is a good
  // key. An empty key means "drop" only when it stands alone; next to another key it is refused.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  } refused[] = {
      {"three keys", {Path("current.pub"), Path("next.pub"), Path("current.pub")}},
      {"the same key twice", {Path("next.pub"), Path("next.pub")}},
      {"an empty key beside another", {std::string(""), Path("next.pub")}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {Path("launcher")};
    // Gives each key its own --list-key, so the row with three keys adds six arguments.
    for (const std::string& key : c.keys) args.insert(args.end(), {std::string("--list-key"), key});
    run = RunBrandsmith(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(ReadFile(launcher), before);
  }

  // The old key dropped: one key alone replaces both.
  run = RunBrandsmith({Path("launcher"), std::string("--list-key"), Path("next.pub")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(SettingsIn(launcher).ListPublicKey, nextHex);
}

// The second run sets the forum address and clears the Discord one, while the website address and
// shortcut name from the first run must remain.
TEST_F(BrandsmithTool, LinkAddressesAreSettingsChangedOneAtATimeAndPrinted) {
  ToolRun run = RunBrandsmith({Path("launcher"), std::string("--server=https://up.example.org/"),
                               std::string("--shortcut=Dusk"), std::string("--game=game"),
                               std::string("--website=https://dusk.example.org/"),
                               std::string("--discord=https://discord.example.org/dusk")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunBrandsmith({Path("launcher"), std::string("--forum=https://forum.example.org/"),
                       std::string("--discord=")});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const config::Settings s = SettingsIn(launcher);
  EXPECT_EQ(s.ForumAddress, std::string("https://forum.example.org/"));
  EXPECT_EQ(s.WebsiteAddress, std::string("https://dusk.example.org/"));
  EXPECT_TRUE(s.DiscordAddress.empty());
  EXPECT_EQ(s.ShortcutName, std::string("Dusk"));
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // All five addresses are matched as a single text, which fixes their order and shows that
  // addresses never set and one cleared with an empty value both print as "(none)".
  EXPECT_TRUE(run.out.find(std::string(
                  "Forum address: https://forum.example.org/\nFacebook address: (none)\n"
                  "Website address: https://dusk.example.org/\nAccount address: (none)\n"
                  "Discord address: (none)\n")) != std::string::npos)
      << run.out;
}

TEST_F(BrandsmithTool, ConnectionsIsASettingKeptByOtherChangesPrintedAndResetByAnEmptyOne) {
  ToolRun run = RunBrandsmith({Path("launcher"), std::string("--server=https://up.example.org/"),
                               std::string("--no-shortcut"), std::string("--game=game")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  // No number was given when branding, so the print names the default instead of a chosen value.
  EXPECT_NE(run.out.find("Connections: (default: 6)\n"), std::string::npos) << run.out;

  run = RunBrandsmith({Path("launcher"), std::string("--connections"), std::string("1")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(SettingsIn(launcher).Connections, 1);
  EXPECT_EQ(SettingsIn(launcher).ServerAddress, std::string("https://up.example.org/"));
  // Changes an unrelated setting to show that the 1 chosen above is carried over and not put back
  // to the default.
  run = RunBrandsmith({Path("launcher"), std::string("--news=https://news.example.org/")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(SettingsIn(launcher).Connections, 1);
  run = RunBrandsmith({std::string("--print"), Path("launcher")});
  EXPECT_NE(run.out.find("Connections: 1\n"), std::string::npos) << run.out;

  run = RunBrandsmith({Path("launcher"), std::string("--connections=")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // After a reset the field holds 0. The option itself refuses 0, so this value cannot be confused
  // with a number an operator chose.
  EXPECT_EQ(SettingsIn(launcher).Connections, 0);
  EXPECT_EQ(SettingsIn(launcher).NewsAddress, std::string("https://news.example.org/"));
}

// Four files that give no usable key: a public key of another type, a private key where a public
// one is wanted, PEM armour around text that is not base64, and a path where nothing was written.
TEST_F(BrandsmithTool, ListKeyThatIsNoEd25519PublicKeyIsRefused) {
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(dir / "ec.pub", signingtest::NewEcKeyPair().publicPem);
  WriteFile(dir / "private.pem", keys.privatePem);
  WriteFile(dir / "garbage.pem",
            "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n");
  const std::string before = ReadFile(launcher);
  for (const char* file : {"ec.pub", "private.pem", "garbage.pem", "absent.pem"}) {
    SCOPED_TRACE(file);
    // The other options form a complete first branding, so the key is the only reason to refuse.
    // The launcher must still be unchanged: good settings are not written without the bad key.
    const ToolRun run = RunBrandsmith({Path("launcher"), std::string("--list-key"), Path(file),
                                       std::string("--server=https://up.example.org/"),
                                       std::string("--no-shortcut"), std::string("--game=game")});
    // Exit code 1, as the trouble is in the file; too many or repeated keys are option errors and
    // give 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.find(std::string("list key")) != std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(launcher), before);
  }
}

namespace {

// NSIS on the build machine: a Windows build of the tests, under Wine, has none on its PATH.
bool MakensisInstalled() {
#ifdef _WIN32
  return false;
#else
  // Each entry is the full path of the program, despite the loop variable's name. PATH is not
  // searched, so with makensis installed anywhere else the installer test is skipped.
  for (const char* folder : {"/usr/bin/makensis", "/usr/local/bin/makensis"}) {
    if (std::filesystem::exists(folder)) return true;
  }
  return false;
#endif
}

}  // namespace

// The Windows players' setup program, made by makensis from a branded Windows launcher whose
// name NSIS must take literally.
TEST_F(BrandsmithTool, InstallerIsMadeOfABrandedWindowsLauncherAndRefusedForAnyOther) {
  // Ends the test as skipped, not failed, so a machine without NSIS can still pass the suite.
  if (!MakensisInstalled()) GTEST_SKIP() << "makensis is not installed (Debian: nsis)";
  // Used as the program image in place of the ELF text. The marker and bundle stay the same, so
  // the headers are what makes this a Windows launcher to the tool.
  const testsupport::PeHeaders headers;
  WriteFile(dir / "duskhollow-launcher.exe",
            brandsmithtest::FakeLauncher(std::string(config::kLauncherMarkerBytes), headers.bytes));
  WriteFile(dir / "skin.pack", brandsmithtest::ImagePack());
  // In an NSIS script $INSTDIR is a variable and a double quote can end a string, so this shortcut
  // name would be expanded or break the script if it were copied in as it is.
  const std::vector<std::string> branding = {std::string("--server=https://up.example.org/"),
                                             std::string("--game=bin/game.exe"),
                                             std::string("--shortcut=Dusk $INSTDIR \"Hollow\""),
                                             std::string("--image-pack"), Path("skin.pack")};
  ASSERT_EQ(RunBrandsmith(Joined({Path("duskhollow-launcher.exe")}, branding)).exitCode, 0);
  // The same launcher, but for Linux, under another name, or not branded yet.
  WriteFile(dir / "linux-launcher", ReadFile(launcher));
  ASSERT_EQ(RunBrandsmith(Joined({Path("linux-launcher")}, branding)).exitCode, 0);
  // Copied after the branding above, so this file differs from the accepted launcher in its name
  // alone. Copied earlier, it would be refused for having no settings instead.
  std::filesystem::copy_file(dir / "duskhollow-launcher.exe", dir / "launcher.bin");
  WriteFile(dir / "unbranded.exe",
            brandsmithtest::FakeLauncher(std::string(config::kLauncherMarkerBytes), headers.bytes));

  const ToolRun made = RunBrandsmith(
      {Path("duskhollow-launcher.exe"), std::string("--installer"), Path("setup.exe")});
  ASSERT_EQ(made.exitCode, 0) << made.err << made.out;
  // The whole of stdout is compared, so any output of makensis passed through to it would fail the
  // test.
  EXPECT_EQ(made.out, "brandsmith: wrote " + Path("setup.exe") + "\n");
  const std::string setup = ReadFile(dir / "setup.exe");
  // Windows executables begin with the letters "MZ"; this shows that a program was written, and
  // not the script it was made from.
  EXPECT_EQ(setup.substr(0, 2), "MZ");

  // Every row asks for the same output, refused.exe, and no row may leave it behind. The last row
  // shows that even an empty branding option is refused beside --installer, so making a setup
  // program never changes the launcher's settings.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"a Linux launcher",
       {Path("linux-launcher"), "--installer", Path("refused.exe")},
       1,
       "is not a Windows launcher"},
      {"a name without .exe",
       {Path("launcher.bin"), "--installer", Path("refused.exe")},
       2,
       "a name ending in \".exe\""},
      {"not branded yet",
       {Path("unbranded.exe"), "--installer", Path("refused.exe")},
       1,
       "carries no settings (not branded yet)"},
      {"with branding options",
       {Path("duskhollow-launcher.exe"), "--installer", Path("refused.exe"), "--news="},
       2,
       "takes no other option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunBrandsmith(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.exe"));
  }
}
