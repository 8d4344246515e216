// The generated skin: every piece has its control's size, the window's edges are soft, the
// label areas are dark enough for the window's text colours, and the start button's strip cuts
// into the frames that were drawn.
#include <gtest/gtest.h>

#include <QRect>
#include <cmath>
#include <map>

#include "Printers.h"
#include "platform/MessageBox.h"
#include "platform/QtPixels.h"
#include "skin/ImgBtn.h"
#include "tools/artwork/Artwork.h"

namespace {

const QRect kTotalBar(94, 500, 661, 18);

double Luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Artwork, PiecesHaveTheirControlsSizes) {
  std::map<int, QSize> pack;
  for (const auto& [id, image] : artwork::PackImages()) pack[id] = image.size();
  const std::map<int, QSize> expected{
      {-1, {849, 645}},   {50, {121, 16}},   {51, {121, 16}},    {52, {121, 16}},
      {53, {158, 1728}},  {54, {158, 1728}}, {55, {158, 1728}},  {150, {121, 16}},
      {151, {121, 16}},   {152, {121, 16}},  {153, {158, 1728}}, {154, {158, 1728}},
      {155, {158, 1728}},
  };
  EXPECT_EQ(pack, expected);

  const std::map<QString, QSize> controls{
      {"CloseBtn", {9, 9}},          {"MinBtn", {9, 9}},       {"FbBtn", {15, 16}},
      {"WebsiteBtn", {19, 18}},      {"DiscordBtn", {18, 18}}, {"file_progress", {661, 18}},
      {"total_progress", {661, 18}},
  };
  int count = 0;
  for (const auto& [name, image] : artwork::FormImages()) {
    const QString control = name.section(QLatin1Char('.'), 0, 0);
    const QSize size = name.endsWith(QLatin1String(".Peak")) ? QSize(15, 18) : controls.at(control);
    EXPECT_EQ(image.size(), size) << name.toStdString();
    ++count;
  }
  EXPECT_EQ(count, 5 * 4 + 2 * 3);
}

TEST(Artwork, TheBackgroundFadesOutAtItsEdgesAndIsOpaqueUnderTheControls) {
  const QImage background = artwork::Background();
  // The top right corner holds the news plaque.
  for (const QPoint corner : {QPoint(0, 0), QPoint(0, 644), QPoint(848, 644)})
    EXPECT_EQ(qAlpha(background.pixel(corner)), 0);
  // Somewhere between outside and inside, partly transparent.
  int partial = 0;
  for (int x = 0; x < 120; ++x) {
    const int a = qAlpha(background.pixel(x, 360));
    partial += a > 0 && a < 255;
  }
  EXPECT_GE(partial, 4);
  for (const QRect r : {QRect(94, 468, 661, 18), QRect(94, 500, 661, 18), QRect(346, 549, 158, 36),
                        QRect(634, 518, 121, 16), QRect(778, 150, 9, 9), QRect(760, 149, 9, 9),
                        QRect(94, 451, 120, 17), QRect(94, 515, 542, 17),
                        // The news panel's part inside the window: a loaded page sits on the art.
                        QRect(772, 8, 77, 21)})
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        ASSERT_EQ(qAlpha(background.pixel(x, y)), 255) << x << "," << y;
}

TEST(Artwork, SmallButtonPicturesArePlatesWithoutTransparentPixels) {
  // The window takes clicks only on a button's pixels with alpha: a plate makes the whole button
  // one target, in every state.
  for (const auto& [name, image] : artwork::FormImages()) {
    if (name.contains(QLatin1String("_progress"))) continue;
    SCOPED_TRACE(name.toStdString());
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_GT(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
  }
}

TEST(Artwork, LabelAreasAreDarkEnoughForTheirText) {
  const QImage background = artwork::Background();
  struct Area {
    QRect rect;
    QRgb text;
  };
  const QRgb caption = qRgb(204, 195, 168);
  const QRgb status = qRgb(136, 126, 104);
  for (const Area& area : {Area{{94, 451, 120, 17}, caption}, Area{{94, 483, 120, 17}, caption},
                           Area{{94, 515, 542, 17}, status}, Area{{601, 487, 155, 12}, status},
                           Area{{631, 455, 125, 12}, status}})
    for (int y = area.rect.top(); y <= area.rect.bottom(); ++y)
      for (int x = area.rect.left(); x <= area.rect.right(); ++x)
        // The status line's box reaches three rows into the total bar, which has its own look.
        if (!kTotalBar.contains(x, y)) {
          ASSERT_GE(Contrast(background.pixel(x, y), area.text), 4.5) << x << "," << y;
        }
}

TEST(Artwork, TheGeneratedStartStripCutsIntoItsFrames) {
  platform::MessageBoxRecorder boxes;
  skin::TImgBtn button;
  button.SetName(std::string("StartBtn"));
  button.SetBounds(346, 549, 158, 36);
  button.SetFramesCount(artwork::kStartFrames);
  const std::vector<QImage> drawn =
      artwork::StartButtonFrames(artwork::ButtonState::Up, artwork::Language::English);
  // Through a PNG file, as the pack carries it.
  platform::TPngImage strip;
  strip.LoadFromBytes(platform::EncodePng(platform::FromQImage(artwork::EncodeStrip(drawn))));
  ASSERT_EQ(strip.Width(), 158);
  ASSERT_EQ(strip.Height(), 1728);
  platform::TPicture picture;
  picture.Assign(strip);
  button.SetUpPict(&picture);

  const auto& frames = button.Frames(skin::ibsUp);
  ASSERT_EQ(frames.size(), 48u);
  EXPECT_TRUE(boxes.Records().empty());
  const QImage blocks = platform::ToQImage(strip.Surface());
  for (int k = 0; k < 48; ++k) {
    const QImage frame = platform::ToQImage(frames[static_cast<size_t>(k)]->Png()->Surface());
    ASSERT_EQ(frame.size(), QSize(158, 36));
    EXPECT_EQ(frame, drawn[static_cast<size_t>(k)]) << "frame " << k;
    if (k == 0) continue;
    const QImage previous =
        platform::ToQImage(frames[static_cast<size_t>(k - 1)]->Png()->Surface());
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 158; ++x) {
        const QRgb expected = ((previous.pixel(x, y) ^ blocks.pixel(x, k * 36 + y)) & 0x00FFFFFFu) |
                              (blocks.pixel(x, y) & 0xFF000000u);
        ASSERT_EQ(frame.pixel(x, y), expected) << "frame " << k << " at " << x << "," << y;
      }
  }
  // The light really moves.
  EXPECT_NE(drawn[0], drawn[10]);
}

}  // namespace
