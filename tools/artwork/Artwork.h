// The launcher's skin, drawn from code: the window background, the buttons' state pictures, the
// progress bars' images and a preview of the whole window. The theme is "Duskhollow": deep violet
// and indigo dusk with warm amber and gold accents.
//
// Text needs fonts, so callers create a QGuiApplication (the offscreen platform will do).
#pragma once

#include <QImage>
#include <QString>
#include <utility>
#include <vector>

namespace artwork {

constexpr int kWindowWidth = 849;
constexpr int kWindowHeight = 645;
constexpr int kStartFrames = 48;

enum class ButtonState { Disabled, Up, Over, Down };
enum class Language { English, Arabic };

// The 849 x 645 window background with soft, partly transparent edges.
QImage Background();

// The start button's frames (158 x 36 each) and the same frames as a vertical XOR-coded strip
// (158 x 1728): block 0 is frame 0, block k the colour bytes of frame k XOR those of frame k-1.
std::vector<QImage> StartButtonFrames(ButtonState state, Language language);
QImage EncodeStrip(const std::vector<QImage>& frames);

// Pack images by id: -1 the background; L+50..L+55 the full-check and start buttons' pictures
// for L = 0 (English) and 100 (Arabic).
std::vector<std::pair<int, QImage>> PackImages();

// The window's own pictures by "<Control>.<Property>" (CloseBtn.UpPict, file_progress.Bar, ...).
std::vector<std::pair<QString, QImage>> FormImages();

// The whole window composed from the pieces, with the bars part way and sample texts, over a
// plain backdrop.
QImage Preview();

// Font families the artwork draws with; empty when every one is available.
QStringList MissingFonts();

}  // namespace artwork
