// Fonts and languages: ApplyLanguage by the status label's Tag, the language switch, and the
// embedded font resources.
#include <gtest/gtest.h>

#include <QFontDatabase>

#include "Processes.h"
#include "WindowRig.h"
#include "brandsmith/Validation.h"
#include "config/Catalog.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "skin/PngPack.h"
#include "window/Fonts.h"

namespace {

using windowtest::Window;

// Gives a test a list of its own, apart from the window's Catalog, so it can hold base 0 and base
// 100 side by side while the window keeps only the language in use.
platform::TStringList Catalog(int base) {
  platform::TStringList list;
  config::LoadCatalog(base, list);
  return list;
}

// Decodes one picture from the pack and returns its pixels, so button pictures are compared by
// content. The ids used below follow a pattern: FullCheckBtn has 50 disabled, 51 up and 52 under
// the mouse, StartBtn has 54 up, and the second language adds 100 to each, as in 151 and 154.
platform::Pixels PackImage(int id) {
  skin::TPngPack pack(1);
  platform::TPngImage image;
  pack.GetImage(id, &image);
  return image.Surface();
}

using Language = windowtest::AfterFirstRun;

TEST_F(Language, TagZeroLeavesTheStatusAndFontsButSetsCaptionsAndPictures) {
  fg().lblStatus->SetTag(0);
  fg().lblStatus->SetCaption(std::string("unmanaged"));
  fg().lblStatus->Font().Name = std::string("Before");
  // Emptied first, so that the caption found below must have been written by ApplyLanguage and
  // cannot be left from the window's start.
  fg().fileProgress->SetCaption(std::string());
  // With Tag 0 the argument goes nowhere: "x" must not turn up in the status label.
  fg().ApplyLanguage(std::string("x"));
  EXPECT_EQ(fg().lblStatus->Caption(), std::string("unmanaged"));
  EXPECT_EQ(fg().lblStatus->Font().Name, std::string("Before"));
  EXPECT_EQ(fg().fileProgress->Caption(), std::string("File Progress"));
  EXPECT_EQ(fg().totalProgress->Caption(), std::string("Total Progress"));
  // Enabled buttons show their up pictures from the pack.
  EXPECT_EQ(fg().FullCheckBtn->Picture()->Png()->Surface(), PackImage(51));
  EXPECT_EQ(fg().FullCheckBtn->DisPict()->Png()->Surface(), PackImage(50));
  EXPECT_EQ(fg().FullCheckBtn->OverPict()->Png()->Surface(), PackImage(52));
  EXPECT_EQ(fg().StartBtn->UpPict()->Png()->Surface(), PackImage(54));
}

// A Tag above zero is an index into the catalog: 7 picks entry 7, and the old caption plays no
// part in the result.
TEST_F(Language, APositiveTagShowsThatCatalogEntryInTheCatalogsFace) {
  fg().lblStatus->SetTag(7);
  fg().lblStatus->Font().Name = std::string("Before");
  fg().ApplyLanguage(std::string());
  EXPECT_EQ(fg().lblStatus->Caption(),
            std::string("All files are up to date, You may start the game"));
  // Only lblStatus was given another face beforehand, but the five labels have to agree, since
  // they are drawn from one catalog.
  for (const platform::TLabel* label : {fg().lblStatus, fg().downloadStatus, fg().speedStatus,
                                        fg().fileProgress, fg().totalProgress})
    EXPECT_EQ(label->Font().Name, std::string("Caladea")) << label->Name();
  EXPECT_EQ(fg().LabelDirection(), Qt::LeftToRight);
}

// Tag -4 stands for entry 4 combined with a file path. The path is kept nowhere but in the
// caption, so a switch has to take it out of the old language's text before it builds the new one.
// English puts it after the text, the second language in place of "%s", and the test goes both
// ways to cover both forms.
TEST_F(Language, SwitchingCarriesTheFilePathOverToTheOtherLanguage) {
  const auto english = Catalog(0);
  const auto arabic = Catalog(100);
  fg().lblStatus->SetTag(-4);
  fg().lblStatus->SetCaption(english[4] + std::string("Data\\a.dat"));

  fg().secondlangBtnClick(fg().secondlangBtn);
  EXPECT_EQ(fg().LanguageBase, 100);
  // The second language's text holds "%s": the path takes its place.
  std::string expected = arabic[4];
  platform::ReplaceAll(expected, "%s", "Data\\a.dat");
  EXPECT_EQ(fg().lblStatus->Caption(), expected);
  // Still 18 after the switch: the new catalog replaces the old one. Appending would give 36 and
  // leave the English texts at the low indexes.
  EXPECT_EQ(fg().Catalog.Count(), 18);
  EXPECT_EQ(fg().Catalog[1], arabic[1]);
  EXPECT_EQ(fg().fileProgress->Caption(), arabic[11]);
  EXPECT_EQ(fg().LabelDirection(), Qt::RightToLeft);
  EXPECT_EQ(fg().StartBtn->UpPict()->Png()->Surface(), PackImage(154));
  EXPECT_EQ(fg().FullCheckBtn->Picture()->Png()->Surface(), PackImage(151));

  // The way back has to find the path inside the text around "%s", not at its end.
  fg().engBtnClick(fg().engBtn);
  EXPECT_EQ(fg().LanguageBase, 0);
  EXPECT_EQ(fg().lblStatus->Caption(), english[4] + std::string("Data\\a.dat"));
  EXPECT_EQ(fg().LabelDirection(), Qt::LeftToRight);
}

// The window starts at base 0, so the English button has nothing to do. Tag 1 and the changed
// fileProgress caption are both things ApplyLanguage would overwrite, so their survival shows that
// it was not called.
TEST_F(Language, TheLanguageInUseIsNotAppliedAgain) {
  fg().lblStatus->SetTag(1);
  fg().lblStatus->SetCaption(std::string("left alone"));
  fg().fileProgress->SetCaption(std::string("left alone too"));
  fg().engBtnClick(fg().engBtn);
  EXPECT_EQ(fg().lblStatus->Caption(), std::string("left alone"));
  EXPECT_EQ(fg().fileProgress->Caption(), std::string("left alone too"));
}

// The click on the language button has to arrive while the run is still going. The server holds
// its answer back for 1500 ms from the first byte, which keeps the run open across the two clicks
// that follow each other directly.
TEST_F(Language, NoSwitchWhileAnUpdateRunReadsTheCatalog) {
  window_->server.reset();  // the next run waits for its list a while, then fails
  window_->server = std::make_unique<testsupport::TestServer>([](const testsupport::Request&) {
    testsupport::Reply reply;
    reply.body = "<files></files>";
    reply.stallAt = 0;
    reply.stallAfterBytesMs = 1500;
    return reply;
  });
  // The new server has its own address, so the settings must point to it before the check button
  // starts the run.
  config::AppSettings.ServerAddress = window_->server->BaseUrl();
  fg().FullCheckBtnClick(fg().FullCheckBtn);
  fg().secondlangBtnClick(fg().secondlangBtn);
  EXPECT_EQ(fg().LanguageBase, 0);
  ASSERT_TRUE(window_->WaitForRunEnd());
  // The same click now works: the refusal lasts only as long as the run, and the earlier click was
  // dropped, not queued.
  fg().secondlangBtnClick(fg().secondlangBtn);
  EXPECT_EQ(fg().LanguageBase, 100);
}

// Compares the family name that FontFamilyName reads from the font's bytes with the one Qt
// registers for the same bytes. If they differed, a catalog entry would name a face that the
// labels could not find.
TEST(FontEntry, BrandsmithRecordsTheFamilyTheFontRegisters) {
  for (const char* path :
       {DUSK_FONT_FILE, "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"}) {
    SCOPED_TRACE(path);
    const std::string font = testsupport::Slurp(path);
    if (font.empty()) continue;  // only the launcher's own font is sure to be there
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(font.data(), static_cast<qsizetype>(font.size())));
    ASSERT_GE(id, 0);
    // One font can register several families, so the recorded name only has to be among them.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(
        QString::fromStdString(brandsmith::FontFamilyName(font))))
        << QFontDatabase::applicationFontFamilies(id).join(u',').toStdString();
    // Application fonts belong to the whole process; removing this one keeps it from answering for
    // a later path or test.
    QFontDatabase::removeApplicationFont(id);
  }
}

// The entry is cut at its first bar: "a|b|c" leaves "b|c" as the face. Without a bar there is no
// resource name and the whole entry is the face.
TEST(FontEntry, SplitsIntoResourceAndFace) {
  EXPECT_EQ(window::FontResourceName(std::string("Cambria|Caladea")), std::string("Cambria"));
  EXPECT_EQ(window::FontFaceName(std::string("Cambria|Caladea")), std::string("Caladea"));
  EXPECT_EQ(window::FontResourceName(std::string("Caladea")), std::string());
  EXPECT_EQ(window::FontFaceName(std::string("Caladea")), std::string("Caladea"));
  EXPECT_EQ(window::FontFaceName(std::string("a|b|c")), std::string("b|c"));
}

// In a child process: the launcher's resources changed by `change`, then the skin's fonts.
void RegisterFontsOf(const std::function<void(platform::ResourceWriter&)>& change) {
  windowtest::InstallLauncherResources(config::Settings(), change);
  window::RegisterSkinFonts();
  // Reached only when every font registered. The tests below expect exit code 1, so a failure that
  // goes unreported shows up as a wrong code.
  std::exit(0);
}

using FontsDeathTest = ::testing::Test;

// Two ways to the same failure: first the font entry names a resource that does not exist, then
// the entry stays as it is and its resource is removed.
TEST_F(FontsDeathTest, AMissingFontResourceEndsWithFailureFindResource) {
  EXPECT_EXIT(RegisterFontsOf([](platform::ResourceWriter& w) {
                w.AddString(100, std::string("Missing|Caladea"));
              }),
              ::testing::ExitedWithCode(1), "\\[error\\] FindResource: Failure");
  EXPECT_EXIT(RegisterFontsOf([](platform::ResourceWriter& w) {
                w.Remove(platform::RT_RCDATA, platform::ResourceId::Name(std::string("CAMBRIA")));
              }),
              ::testing::ExitedWithCode(1), "\\[error\\] FindResource: Failure");
}

// Here the resource is found and its bytes are refused, so the message has to name the later step
// instead of FindResource.
TEST_F(FontsDeathTest, BytesThatAreNoFontEndWithFailureAddFontMemResourceEx) {
  EXPECT_EXIT(RegisterFontsOf([](platform::ResourceWriter& w) {
                w.Add(platform::RT_RCDATA, platform::ResourceId::Name(std::string("CAMBRIA")),
                      "not a font");
              }),
              ::testing::ExitedWithCode(1), "\\[error\\] AddFontMemResourceEx: Failure");
}

}  // namespace
