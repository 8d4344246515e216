// The built brandsmith tool, run as an operator runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <QStringList>

#include "FakeLauncher.h"
#include "Printers.h"
#include "Processes.h"
#include "SigningKeys.h"
#include "TempDir.h"

#include "config/Settings.h"
#include "config/SettingsFormat.h"
#include "engine/ListSignature.h"
#include "skin/PngPack.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct ToolRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ToolRun RunBrandsmith(const QStringList& arguments) {
  std::vector<std::string> argv = {BRANDSMITH_EXECUTABLE};
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  const TempDir scratch;
  const testsupport::ToolResult result = testsupport::RunTool(argv, scratch.Path().string());
  return {result.exitCode, QString::fromStdString(result.out), QString::fromStdString(result.err)};
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

config::Settings SettingsIn(const std::string& path) {
  const auto bundle = platform::ResourceBundle::FromFile(QString::fromStdString(path));
  EXPECT_TRUE(bundle);
  const auto* entry =
      bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId));
  config::Settings settings;
  EXPECT_TRUE(entry && config::DecodeSettings(bundle->Load(*entry), settings));
  return settings;
}

class BrandsmithTool : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(launcher, brandsmithtest::FakeLauncher()); }

  QString Path(const std::string& name) const { return QString::fromStdString(dir / name); }

  TempDir dir;
  const std::string launcher = dir / "launcher";
};

TEST_F(BrandsmithTool, BrandsInPlaceKeepingTheRunBitAndPrintsTheSettings) {
  ASSERT_EQ(chmod(launcher.c_str(), 0750), 0);
  const ToolRun brand =
      RunBrandsmith({Path("launcher"), QStringLiteral("--server"),
                     QStringLiteral("https://up.example.org/g/"), QStringLiteral("--shortcut"),
                     QStringLiteral("Duskhollow"), QStringLiteral("--game=bin/game"),
                     QStringLiteral("--news"), QStringLiteral("https://news.example.org/"),
                     QStringLiteral("--reserved-text"), QStringLiteral("kept")});
  ASSERT_EQ(brand.exitCode, 0) << brand.err.toStdString();
  EXPECT_EQ(Mode(launcher), 0750u);
  EXPECT_EQ(SettingsIn(launcher).GamePath, QStringLiteral("bin\\game"));

  const ToolRun print = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  ASSERT_EQ(print.exitCode, 0) << print.err.toStdString();
  for (const char* line : {"Reserved text: kept\n", "Server address: https://up.example.org/g/\n",
                           "Shortcut name: Duskhollow\n", "Skip shortcut: no\n",
                           "Reserved flag: no\n", "Game path: bin\\game\n",
                           "News address: https://news.example.org/\n", "Image pack: (none)\n"}) {
    EXPECT_TRUE(print.out.contains(QString::fromUtf8(line))) << line << print.out.toStdString();
  }
  // No temporary file is left beside the launcher.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(BrandsmithTool, OutWritesACopyAndLeavesTheInputUnchanged) {
  const std::string before = ReadFile(launcher);
  const ToolRun run = RunBrandsmith({Path("launcher"), QStringLiteral("--out"), Path("branded"),
                                     QStringLiteral("--server=http://10.1.2.3:8000/"),
                                     QStringLiteral("--no-shortcut"), QStringLiteral("--game"),
                                     QStringLiteral("game")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(ReadFile(launcher), before);
  const config::Settings s = SettingsIn(dir / "branded");
  EXPECT_EQ(s.ServerAddress, QStringLiteral("http://10.1.2.3:8000/"));
  EXPECT_TRUE(s.SkipShortcut);
  EXPECT_TRUE(Mode(dir / "branded") & 0100);
}

TEST_F(BrandsmithTool, ReskinsWithCheckedFilesAndPrintShowsThem) {
  WriteFile(dir / "skin.pack", brandsmithtest::ImagePack());
  const std::string font = brandsmithtest::FontOfFamily("Duskhollow Serif");
  WriteFile(dir / "font.otf", font);
  WriteFile(dir / "close.png", brandsmithtest::kPng);
  const ToolRun run = RunBrandsmith(
      {Path("launcher"), QStringLiteral("--image-pack"), Path("skin.pack"),
       QStringLiteral("--font"), Path("font.otf"), QStringLiteral("--form-picture"),
       QStringLiteral("CloseBtn.UpPict=") + Path("close.png"), QStringLiteral("--server"),
       QStringLiteral("https://up.example.org/"), QStringLiteral("--no-shortcut"),
       QStringLiteral("--game"), QStringLiteral("game")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  const auto bundle = platform::ResourceBundle::FromFile(Path("launcher"));
  ASSERT_TRUE(bundle);
  const auto* pack = bundle->Find(platform::RT_RCDATA, platform::ResourceId::Int(1));
  ASSERT_TRUE(pack);
  EXPECT_EQ(bundle->Load(*pack), ReadFile(dir / "skin.pack"));

  const ToolRun print = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  ASSERT_EQ(print.exitCode, 0) << print.err.toStdString();
  for (const QString& line :
       {QStringLiteral("Image pack: %1 bytes\n").arg(ReadFile(dir / "skin.pack").size()),
        QStringLiteral("Font: %1 bytes\n").arg(font.size()),
        QStringLiteral("Font face: Duskhollow Serif\n"),
        QStringLiteral("Form picture: CloseBtn.UpPict (%1 bytes)\n")
            .arg(brandsmithtest::kPng.size()),
        QStringLiteral("Skip shortcut: yes\n")}) {
    EXPECT_TRUE(print.out.contains(line)) << line.toStdString() << print.out.toStdString();
  }
}

TEST_F(BrandsmithTool, PrintOfAnUnbrandedLauncherSaysSo) {
  const ToolRun run = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.contains(QStringLiteral("carries no settings"))) << run.err.toStdString();
}

TEST_F(BrandsmithTool, HelpExplainsTheOptions) {
  const ToolRun run = RunBrandsmith({QStringLiteral("--help")});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--server", "--shortcut", "--game", "--no-shortcut", "--news", "--out",
                             "--print", "--font", "--form-picture"}) {
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(option))) << option;
  }
}

TEST_F(BrandsmithTool, RefusalsNameTheProblemAndLeaveTheInputUnchanged) {
  WriteFile(dir / "not-a-launcher", "plain program without resources");
  WriteFile(dir / "wrong-marker", brandsmithtest::FakeLauncher("Someone else's program"));
  WriteFile(dir / "bad.png", "GIF89a not a png");
  WriteFile(dir / "bad.ttf", "wOFF web font");
  WriteFile(dir / "good.png", brandsmithtest::kPng);
  std::string damagedPack = brandsmithtest::ImagePack();
  damagedPack[damagedPack.size() / 2] ^= 0x01;
  WriteFile(dir / "damaged.pack", damagedPack);
  std::vector<int32_t> withoutOne = skin::WindowImageIds();
  std::erase(withoutOne, 153);
  WriteFile(dir / "short.pack", brandsmithtest::ImagePack(withoutOne));
  WriteFile(dir / "nameless.ttf", brandsmithtest::FontWithNames({{3, 1, 0x0409, 2, "Regular"}}));

  const QStringList settings = {QStringLiteral("--shortcut"), QStringLiteral("Duskhollow"),
                                QStringLiteral("--game"), QStringLiteral("bin/game")};
  const QString server = QStringLiteral("--server=https://up.example.org/");
  const struct {
    const char* name;
    std::string file;
    QStringList arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"bad address", "launcher",
       QStringList{QStringLiteral("--server=not an address/")} + settings, 2,
       "must be an http:// or https:// address"},
      {"address without /", "launcher",
       QStringList{QStringLiteral("--server=https://up.example.org")} + settings, 2,
       "must end with \"/\""},
      {"ftp address", "launcher",
       QStringList{QStringLiteral("--server=ftp://up.example.org/")} + settings, 2,
       "http:// or https://"},
      {"game path with ..",
       "launcher",
       {server, QStringLiteral("--no-shortcut"), QStringLiteral("--game=../game")},
       2,
       "no \"..\""},
      {"rooted game path",
       "launcher",
       {server, QStringLiteral("--no-shortcut"), QStringLiteral("--game=/usr/bin/game")},
       2,
       "not rooted"},
      {"shortcut with a folder",
       "launcher",
       {server, QStringLiteral("--shortcut=a/b"), QStringLiteral("--game=game")},
       2,
       "file name"},
      {"missing --game",
       "launcher",
       {server, QStringLiteral("--no-shortcut")},
       2,
       "need --game PATH"},
      {"unknown option", "launcher", QStringList{server, QStringLiteral("--colour=red")} + settings,
       2, "unknown option --colour"},
      {"not a launcher", "not-a-launcher", QStringList{server} + settings, 1, "is not a launcher"},
      {"wrong marker", "wrong-marker", QStringList{server} + settings, 1, "is not a launcher"},
      {"missing file", "no-such-launcher", QStringList{server} + settings, 1, "does not exist"},
      {"bad PNG", "launcher",
       QStringList{server, QStringLiteral("--form-picture"),
                   QStringLiteral("CloseBtn.UpPict=") + Path("good.png"),
                   QStringLiteral("--form-picture"),
                   QStringLiteral("MinBtn.UpPict=") + Path("bad.png")} +
           settings,
       1, "is not a PNG image"},
      {"missing PNG",
       "launcher",
       {QStringLiteral("--form-picture"), QStringLiteral("MinBtn.UpPict=") + Path("none.png")},
       1,
       "does not exist"},
      {"bad font",
       "launcher",
       {QStringLiteral("--font"), Path("bad.ttf")},
       1,
       "is not a TrueType or OpenType font"},
      {"bad pack",
       "launcher",
       {QStringLiteral("--image-pack"), Path("damaged.pack")},
       1,
       "is not a valid image pack"},
      {"pack without an image the window needs",
       "launcher",
       {QStringLiteral("--image-pack"), Path("short.pack")},
       1,
       "lacks image 153"},
      {"font without a family name",
       "launcher",
       {QStringLiteral("--font"), Path("nameless.ttf")},
       1,
       "names no font family"},
      {"first branding without a server",
       "launcher",
       {QStringLiteral("--no-shortcut"), QStringLiteral("--game=game")},
       2,
       "carries no settings yet, so they need --server URL"},
      {"bad link address", "launcher",
       QStringList{server, QStringLiteral("--discord=discord.gg/x")} + settings, 2,
       "the Discord address must be an http:// or https:// address"},
      {"out into a missing folder", "launcher",
       QStringList{server, QStringLiteral("--out"), Path("no/such/folder/launcher")} + settings, 1,
       "cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    const bool exists = std::filesystem::exists(path);
    const std::string before = exists ? ReadFile(path) : std::string();
    const ToolRun run = RunBrandsmith(QStringList{Path(c.file)} + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("brandsmith: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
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
  WriteFile(dir / "broken.pack", brandsmithtest::ImagePack(skin::WindowImageIds(), {50}));
  const std::string before = ReadFile(launcher);
  const ToolRun run =
      RunBrandsmith({Path("launcher"), QStringLiteral("--image-pack"), Path("broken.pack")});
  EXPECT_EQ(run.exitCode, 1);
  // The picture decoder may say why first; the last line is the refusal.
  EXPECT_TRUE(run.err.contains(QStringLiteral("brandsmith: image pack \"%1\" lacks image 50 (or it "
                                              "is not a picture)")
                                   .arg(Path("broken.pack"))))
      << run.err.toStdString();
  EXPECT_EQ(ReadFile(launcher), before);
}

TEST_F(BrandsmithTool, ListKeyIsEmbeddedAsHexPrintedKeptByOtherChangesAndDroppedByAnEmptyOne) {
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(dir / "list.pub", keys.publicPem);
  const QStringList settings = {QStringLiteral("--server=https://up.example.org/"),
                                QStringLiteral("--no-shortcut"), QStringLiteral("--game=game")};
  ToolRun run = RunBrandsmith(QStringList{Path("launcher")} + settings);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The key alone, without retyping the settings.
  run = RunBrandsmith({Path("launcher"), QStringLiteral("--list-key"), Path("list.pub")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QString key = SettingsIn(launcher).ListPublicKey;
  EXPECT_EQ(key, QString::fromLatin1(engine::ListPublicKeyFromPem(keys.publicPem)));
  EXPECT_EQ(key.size(), 64);
  EXPECT_EQ(SettingsIn(launcher).ServerAddress, QStringLiteral("https://up.example.org/"));
  run = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  EXPECT_TRUE(run.out.contains(QStringLiteral("List key: ") + key + u'\n'))
      << run.out.toStdString();

  run = RunBrandsmith(QStringList{Path("launcher"), QStringLiteral("--server"),
                                  QStringLiteral("https://mirror.example.org/")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(SettingsIn(launcher).ListPublicKey, key);

  run = RunBrandsmith({Path("launcher"), QStringLiteral("--list-key=")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(SettingsIn(launcher).ListPublicKey.isEmpty());
  run = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  EXPECT_TRUE(run.out.contains(QStringLiteral("List key: (none)\n"))) << run.out.toStdString();
}

TEST_F(BrandsmithTool, LinkAddressesAreSettingsChangedOneAtATimeAndPrinted) {
  ToolRun run = RunBrandsmith({Path("launcher"), QStringLiteral("--server=https://up.example.org/"),
                               QStringLiteral("--shortcut=Dusk"), QStringLiteral("--game=game"),
                               QStringLiteral("--website=https://dusk.example.org/"),
                               QStringLiteral("--discord=https://discord.example.org/dusk")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  run = RunBrandsmith({Path("launcher"), QStringLiteral("--forum=https://forum.example.org/"),
                       QStringLiteral("--discord=")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  const config::Settings s = SettingsIn(launcher);
  EXPECT_EQ(s.ForumAddress, QStringLiteral("https://forum.example.org/"));
  EXPECT_EQ(s.WebsiteAddress, QStringLiteral("https://dusk.example.org/"));
  EXPECT_TRUE(s.DiscordAddress.isEmpty());
  EXPECT_EQ(s.ShortcutName, QStringLiteral("Dusk"));
  run = RunBrandsmith({QStringLiteral("--print"), Path("launcher")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(
      QStringLiteral("Forum address: https://forum.example.org/\nFacebook address: (none)\n"
                     "Website address: https://dusk.example.org/\nAccount address: (none)\n"
                     "Discord address: (none)\n")))
      << run.out.toStdString();
}

TEST_F(BrandsmithTool, ListKeyThatIsNoEd25519PublicKeyIsRefused) {
  const signingtest::KeyPair keys = signingtest::NewKeyPair();
  WriteFile(dir / "ec.pub", signingtest::NewEcKeyPair().publicPem);
  WriteFile(dir / "private.pem", keys.privatePem);
  WriteFile(dir / "garbage.pem",
            "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n");
  const std::string before = ReadFile(launcher);
  for (const char* file : {"ec.pub", "private.pem", "garbage.pem", "absent.pem"}) {
    SCOPED_TRACE(file);
    const ToolRun run =
        RunBrandsmith({Path("launcher"), QStringLiteral("--list-key"), Path(file),
                       QStringLiteral("--server=https://up.example.org/"),
                       QStringLiteral("--no-shortcut"), QStringLiteral("--game=game")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("list key"))) << run.err.toStdString();
    EXPECT_EQ(ReadFile(launcher), before);
  }
}
