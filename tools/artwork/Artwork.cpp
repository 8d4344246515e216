/*
 * Paints the launcher's skin with QPainter: the window background, the button pictures, the parts
 * of the progress bars and a preview that puts them together. Background() layers sky, landscape,
 * control panel, plaque, title and frame, then takes its alpha from SoftMask(). PackImages()
 * returns pictures under numbers and FormImages() under control names; Preview() shows them in
 * place, the bars and the start button drawn by the real skin controls. The rectangles at the top
 * are shared by the background and the control pictures, so a changed one affects both. Random
 * details come from fixed seeds, which keeps repeated runs alike.
 */
#include "tools/artwork/Artwork.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

#include "platform/QtPixels.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace artwork {

namespace {

// Both families must be installed, since Qt quietly draws with a substitute for a missing one.
// MissingFonts() names those that are absent.
const QString kSerif = QStringLiteral("Caladea");
const QString kSans = QStringLiteral("DejaVu Sans");

// Where the window's controls sit.
const QRect kFileBar(94, 468, 661, 18);
// Keep this the same size as kFileBar: RenderBar() sizes both bars by kFileBar, and BarPeak() is
// drawn 18 pixels high to match.
const QRect kTotalBar(94, 500, 661, 18);
const QRect kStartBtn(346, 549, 158, 36);
const QRect kFullCheckBtn(634, 518, 121, 16);
const QRect kCloseBtn(778, 150, 9, 9);
const QRect kMinBtn(760, 149, 9, 9);
const QRect kFbBtn(703, 545, 15, 16);
const QRect kWebsiteBtn(665, 543, 19, 18);
const QRect kDiscordBtn(737, 543, 18, 18);
// The part of the news panel (Panel1) inside the window: a loaded news page covers it.
const QRect kNewsStrip(772, 8, kWindowWidth - 772, 21);

// The window's outline: a rounded panel with a pointed arch rising over its middle, and the news
// plaque in the top right corner, hung from the panel by a stem.
const QRectF kPanel(40, 118, 769, 500);
constexpr double kPanelRadius = 26;
// Reaches past the picture's top and right edges: the soft edge fades out there.
const QRectF kNewsPlaque(742, -40, 150, 86);
// Runs from y 30 to 130, so it overlaps the plaque (down to 46) and the panel (from 118), and the
// three unite into one shape without a gap.
const QRectF kNewsStem(774, 30, 30, 100);
constexpr int kSceneBottom = 436;  // where the dusk scene gives way to the control panel

// Palette.
const QColor kNight(16, 10, 34);
const QColor kIndigo(36, 22, 74);
const QColor kViolet(84, 40, 104);
const QColor kRose(170, 72, 96);
const QColor kAmber(236, 146, 62);
const QColor kGold(232, 196, 120);
const QColor kGoldDim(142, 112, 64);
const QColor kPanelTop(22, 15, 32);
const QColor kPanelBottom(10, 7, 16);

// The fill is needed because a new QImage starts with undefined pixels. Premultiplied is the
// format that QPainter blends in and that Blurred() averages in.
QImage NewImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Straight (non-premultiplied) pixels, as the skin's PNG images hold them.
QImage Finished(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Three passes of a box blur approximate a gaussian.
QImage Blurred(const QImage& source, int radius) {
  // Averaging has to happen on premultiplied colours. With straight ones, the colour hidden in
  // fully transparent pixels would bleed into the soft edge.
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width();
  const int h = image.height();
  std::vector<int> sums(static_cast<size_t>(std::max(w, h)) * 4);
  // One pass blurs each row or each column with a running sum, so its cost does not grow with the
  // radius. `at` maps a position along the line to a pixel, which lets the same code serve both
  // directions.
  auto pass = [&](bool horizontal) {
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    for (int line = 0; line < lines; ++line) {
      auto at = [&](int i) -> QRgb& {
        const int x = horizontal ? i : line;
        const int y = horizontal ? line : i;
        return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
      };
      // The window still needs the old values of pixels that were already overwritten, so the sums
      // are taken from a copy of the line.
      std::vector<QRgb> copy(static_cast<size_t>(length));
      for (int i = 0; i < length; ++i) copy[static_cast<size_t>(i)] = at(i);
      int a = 0, r = 0, g = 0, b = 0;
      auto add = [&](int i, int sign) {
        // Positions outside the picture count as transparent. The divisor stays the same there, so
        // a shape that touches the border fades toward it; SoftMask() adds a margin for this
        // reason.
        if (i < 0 || i >= length) return;
        const QRgb p = copy[static_cast<size_t>(i)];
        a += sign * qAlpha(p);
        r += sign * qRed(p);
        g += sign * qGreen(p);
        b += sign * qBlue(p);
      };
      for (int i = -radius; i <= radius; ++i) add(i, 1);
      const int n = 2 * radius + 1;
      for (int i = 0; i < length; ++i) {
        at(i) = qRgba(r / n, g / n, b / n, a / n);
        // Moves the window on by one: the pixel leaving on the left is taken off and the one
        // entering on the right is added, ready for i + 1.
        add(i - radius, -1);
        add(i + radius + 1, 1);
      }
    }
  };
  // Rows and columns are blurred separately, which together gives a square box. Three rounds
  // spread a pixel by at most three times the radius, so 12 pixels for radius 4.
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
  return image;
}

// Pixel sizes are whole numbers in QFont, so a fraction is rounded: 10.5 becomes 11. The weight
// comes in as an int and is cast back to the enum.
QFont Font(const QString& family, double pixels, int weight = QFont::Bold) {
  QFont font(family);
  font.setPixelSize(static_cast<int>(std::lround(pixels)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Centres the text by the box around its drawn outline and not by the font's line height, so a
// caption without descenders still sits in the middle. The space added after the last letter is no
// part of the outline and does not push the text aside.
QPainterPath TextPath(const QString& text, const QFont& font, const QPointF& centre,
                      double letterSpacing = 0) {
  QFont spaced = font;
  if (letterSpacing != 0) spaced.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  QPainterPath path;
  path.addText(0, 0, spaced, text);
  const QRectF box = path.boundingRect();
  path.translate(centre - box.center());
  return path;
}

// The panel with its arch, without the news plaque.
QPainterPath PanelOutline() {
  // The arch stands on y 126, 8 pixels inside the panel, so the union leaves no seam. Its tip is
  // at y 60, and its feet at x 314 and 535 lie evenly around the panel's middle, 424.5.
  QPainterPath panel;
  panel.addRoundedRect(kPanel, kPanelRadius, kPanelRadius);
  QPainterPath arch;
  const double top = kPanel.top();
  arch.moveTo(314, top + 8);
  arch.cubicTo(356, top - 6, 400, top - 26, 424.5, top - 58);
  arch.cubicTo(449, top - 26, 493, top - 6, 535, top + 8);
  arch.closeSubpath();
  return panel.united(arch);
}

// SoftMask() cuts the window to this shape, while DrawFrame() follows PanelOutline() alone, so the
// gold line does not run round the plaque.
QPainterPath WindowOutline() {
  QPainterPath plaque;
  plaque.addRoundedRect(kNewsPlaque, 16, 16);
  QPainterPath stem;
  stem.addRoundedRect(kNewsStem, 6, 6);
  return PanelOutline().united(plaque).united(stem);
}

// The outline's alpha: fully opaque inside, fading out over its edge. Drawn with a margin, so
// that where the outline runs past the picture's edge (the news plaque) it stays opaque there.
QImage SoftMask() {
  // More than the 12 pixels over which the blur below can spread, so the fade at the enlarged
  // picture's border never reaches the part that is kept.
  constexpr int kMargin = 24;
  QImage mask = NewImage(kWindowWidth + 2 * kMargin, kWindowHeight + 2 * kMargin);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kMargin, kMargin);
    const QPainterPath outline = WindowOutline();
    // Shrink a little first so that the blur's fade ends at the outline.
    QPainterPathStroker stroker;
    // A stroke 10 wide covers 5 pixels on either side of the line, so subtracting it moves the
    // edge 5 pixels inward.
    stroker.setWidth(10);
    p.fillPath(outline.subtracted(stroker.createStroke(outline)), Qt::white);
  }
  // The painter's block has ended by now, so the drawing is complete when the blur reads it. The
  // copy cuts the margin off again.
  return Blurred(mask, 4).copy(kMargin, kMargin, kWindowWidth, kWindowHeight);
}

void DrawStars(QPainter& p) {
  // A fixed seed gives the same sky on each run. The draws are taken in order, so one more or one
  // fewer inside the loop changes the stars that follow.
  QRandomGenerator random(0x5D05C);
  for (int i = 0; i < 170; ++i) {
    const double x = kPanel.left() + random.bounded(kPanel.width());
    const double y = kPanel.top() - 50 + random.bounded(230.0);
    // Stars fall between y 68 and 298. They are at full strength down to the panel's top at 118
    // and fade below it: at y 233 the factor is 0.5.
    const double fade = std::clamp(1.0 - (y - kPanel.top()) / 230.0, 0.0, 1.0);
    const double size = random.bounded(1.0) < 0.1 ? 1.6 : 0.8 + random.bounded(0.6);
    QColor star = random.bounded(1.0) < 0.2 ? QColor(255, 226, 180) : QColor(226, 220, 255);
    star.setAlphaF(static_cast<float>((0.25 + random.bounded(0.6)) * fade));
    p.setPen(Qt::NoPen);
    p.setBrush(star);
    p.drawEllipse(QPointF(x, y), size / 2, size / 2);
  }
}

// Expects a painter with antialiasing already on, as Background() sets it. The gradient runs from
// y 58 to 436, and above it the first colour simply continues.
void DrawSky(QPainter& p) {
  QLinearGradient sky(0, kPanel.top() - 60, 0, kSceneBottom);
  sky.setColorAt(0.0, kNight);
  sky.setColorAt(0.32, kIndigo);
  sky.setColorAt(0.58, kViolet);
  sky.setColorAt(0.78, kRose);
  sky.setColorAt(0.92, kAmber);
  sky.setColorAt(1.0, QColor(250, 196, 112));
  p.fillRect(QRectF(0, 0, kWindowWidth, kSceneBottom), sky);

  // The setting sun and its haze.
  const QPointF sun(424.5, 388);
  QRadialGradient haze(sun, 330);
  haze.setColorAt(0.0, QColor(255, 206, 120, 170));
  haze.setColorAt(0.35, QColor(240, 140, 80, 70));
  haze.setColorAt(1.0, QColor(200, 80, 110, 0));
  p.fillRect(QRectF(0, 0, kWindowWidth, kSceneBottom), haze);
  QRadialGradient disc(sun, 58);
  disc.setColorAt(0.0, QColor(255, 244, 206));
  disc.setColorAt(0.8, QColor(255, 200, 110));
  // The last stop is transparent, so the disc melts into the haze instead of ending in a hard rim.
  disc.setColorAt(1.0, QColor(255, 170, 90, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(disc);
  p.drawEllipse(sun, 58, 58);
  DrawStars(p);

  // A thin crescent moon high in the arch.
  QPainterPath moon;
  // The second circle lies up and to the right of the first and cuts through its rim, which leaves
  // a crescent open to the upper right.
  moon.addEllipse(QPointF(424.5, 96), 13, 13);
  QPainterPath bite;
  bite.addEllipse(QPointF(430.5, 92), 11.5, 11.5);
  // The glow is drawn on a picture of its own, because Blurred() works on a whole image; blurring
  // the main picture would soften the sky as well.
  QImage glow = NewImage(kWindowWidth, kWindowHeight);
  {
    QPainter g(&glow);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillPath(moon.subtracted(bite), QColor(255, 226, 160));
  }
  p.drawImage(0, 0, Blurred(glow, 5));
  p.fillPath(moon.subtracted(bite), QColor(255, 236, 190));
}

// A ridge line through the given points, filled down to the scene's bottom.
QPainterPath Ridge(const std::vector<QPointF>& points) {
  // Needs at least one point, with the points going from left to right. The first one's x is taken
  // to be 0, and the last height is carried on to the right edge.
  QPainterPath path;
  path.moveTo(0, kSceneBottom + 4);
  path.lineTo(0, points.front().y());
  for (size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1];
    const QPointF b = points[i];
    // The control point sits halfway between the two points and 4 pixels above the higher one,
    // which gives each stretch a hump. From (0, 330) to (90, 300) it is (45, 296).
    path.quadTo(QPointF((a.x() + b.x()) / 2, std::min(a.y(), b.y()) - 4), b);
  }
  path.lineTo(kWindowWidth, points.back().y());
  // Ends 4 pixels below the scene's bottom, so that the control panel, painted later, covers the
  // lower edge.
  path.lineTo(kWindowWidth, kSceneBottom + 4);
  path.closeSubpath();
  return path;
}

void DrawCastle(QPainter& p, const QColor& color) {
  QPainterPath keep;
  // Crag, wall, towers and spires overlap in one path. Under the default odd-even rule the
  // overlaps would become holes; here they run the same way round, so winding fill keeps them
  // solid.
  keep.setFillRule(Qt::WindingFill);
  // Crag.
  const QPointF crag[] = {{548, 384}, {566, 362}, {578, 356}, {590, 334}, {602, 326},
                          {616, 318}, {640, 314}, {664, 308}, {684, 316}, {700, 326},
                          {714, 340}, {724, 346}, {738, 366}, {756, 384}};
  keep.moveTo(crag[0]);
  for (const QPointF& point : crag) keep.lineTo(point);
  keep.closeSubpath();
  // A tower goes from `top` down to y 330, which lies inside the crag, so its foot does not show.
  // The spire overhangs by 2 pixels on either side: the first tower, with top 250 and roof 26, has
  // its tip at y 224.
  auto tower = [&](double x, double top, double width, double roof) {
    keep.addRect(QRectF(x, top, width, 330 - top));
    QPainterPath spire;
    spire.moveTo(x - 2, top);
    spire.lineTo(x + width / 2, top - roof);
    spire.lineTo(x + width + 2, top);
    spire.closeSubpath();
    keep.addPath(spire);
  };
  keep.addRect(QRectF(610, 276, 86, 50));
  tower(602, 250, 16, 26);
  tower(640, 214, 22, 42);
  tower(688, 244, 14, 24);
  tower(668, 262, 10, 16);
  p.fillPath(keep, color);

  // Lit windows.
  p.setPen(Qt::NoPen);
  // These places are fixed and do not follow the towers, so a moved tower needs its windows moved
  // too. Each window gets a round glow first and the bright pane on top.
  for (const QRectF w : {QRectF(647, 236, 3, 6), QRectF(654, 236, 3, 6), QRectF(607, 266, 3, 5),
                         QRectF(624, 290, 3, 5), QRectF(678, 292, 3, 5), QRectF(692, 258, 3, 5),
                         QRectF(650, 266, 3, 6)}) {
    QRadialGradient light(w.center(), 7);
    light.setColorAt(0, QColor(255, 190, 90, 120));
    light.setColorAt(1, QColor(255, 150, 60, 0));
    p.setBrush(light);
    p.drawEllipse(w.center(), 7, 7);
    p.setBrush(QColor(255, 214, 130));
    p.drawRect(w);
  }
}

void DrawPines(QPainter& p, const QColor& color, double baseY, double fromX, double toX,
               uint32_t seed) {
  // Each stand has its own seed, so two calls do not draw the same trees, yet a given call repeats
  // itself.
  QRandomGenerator random(seed);
  QPainterPath trees;
  for (double x = fromX; x < toX; x += 9 + random.bounded(14.0)) {
    const double height = 26 + random.bounded(38.0);
    // The reach of the lowest branches to one side of the trunk, so a tree is about twice as wide
    // as this.
    const double width = height * 0.34;
    QPainterPath tree;
    tree.moveTo(x, baseY - height);
    // Goes down the right side, out to a branch tip and back in to a notch for each tier. At
    // height 44 and baseY 404 the fourth tier lies at y 400.
    for (int tier = 1; tier <= 4; ++tier) {
      const double y = baseY - height + height * tier / 4.4;
      tree.lineTo(x + width * tier / 4.0, y);
      tree.lineTo(x + width * tier / 9.0, y - 2);
    }
    tree.lineTo(x + 1, baseY + 4);
    tree.lineTo(x - 1, baseY + 4);
    // Back up the left side in the reverse order with the same formulas, which keeps the tree
    // symmetrical and the path free of crossings.
    for (int tier = 4; tier >= 1; --tier) {
      const double y = baseY - height + height * tier / 4.4;
      tree.lineTo(x - width * tier / 9.0, y - 2);
      tree.lineTo(x - width * tier / 4.0, y);
    }
    tree.closeSubpath();
    trees.addPath(tree);
  }
  p.fillPath(trees, color);
}

void DrawLandscape(QPainter& p) {
  // Painted from far to near, each layer over the one before and darker than it, which gives the
  // depth. Changing the order would put distant hills in front of the castle.
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(Ridge({{0, 330},
                    {90, 300},
                    {170, 322},
                    {250, 290},
                    {330, 318},
                    {410, 340},
                    {520, 316},
                    {600, 296},
                    {700, 312},
                    {790, 290},
                    {849, 306}}),
             QColor(92, 52, 98));
  // Mist in the valley.
  QLinearGradient mist(0, 330, 0, 400);
  // Transparent at both ends, so the band has no visible edge. It is thickest at 0.6 of its 70
  // pixels, which is y 372, and the next ridge is painted over it.
  mist.setColorAt(0, QColor(250, 170, 130, 0));
  mist.setColorAt(0.6, QColor(250, 170, 130, 70));
  mist.setColorAt(1, QColor(250, 170, 130, 0));
  p.fillRect(QRectF(0, 330, kWindowWidth, 70), mist);
  p.fillPath(Ridge({{0, 352},
                    {110, 340},
                    {220, 362},
                    {330, 372},
                    {440, 384},
                    {560, 372},
                    {660, 356},
                    {760, 344},
                    {849, 350}}),
             QColor(54, 30, 66));
  // Stands on the second ridge and before the third, so the nearest ridge and the pines come in
  // front of it.
  DrawCastle(p, QColor(34, 20, 44));
  p.fillPath(Ridge({{0, 384},
                    {120, 372},
                    {240, 396},
                    {380, 408},
                    {520, 404},
                    {640, 390},
                    {760, 380},
                    {849, 386}}),
             QColor(24, 15, 32));
  // The numbers are the ground line, the stretch from left to right and the seed. The first two
  // stands use a lighter colour than the two nearer ones after them.
  DrawPines(p, QColor(17, 11, 24), 404, 40, 300, 7);
  DrawPines(p, QColor(17, 11, 24), 396, 720, 812, 11);
  DrawPines(p, QColor(12, 8, 18), 428, 44, 190, 3);
  DrawPines(p, QColor(12, 8, 18), 424, 690, 810, 5);
}

void DrawTitle(QPainter& p) {
  const QPainterPath title =
      TextPath(QStringLiteral("DUSKHOLLOW"), Font(kSerif, 50), QPointF(424.5, 163), 6);
  // The glow needs an image of its own for the blur and must be drawn first, with the shadow and
  // then the letters over it.
  QImage glow = NewImage(kWindowWidth, kWindowHeight);
  {
    QPainter g(&glow);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillPath(title, QColor(255, 170, 70, 200));
  }
  p.drawImage(0, 0, Blurred(glow, 6));
  QPainterPath shadow = title.translated(0, 2);
  p.fillPath(shadow, QColor(20, 8, 24, 200));
  const QRectF box = title.boundingRect();
  // The gradient is tied to the letters' own box, so its bands stay in place if the font size
  // changes. The quick change between 0.45 and 0.55 looks like a horizon mirrored in metal.
  QLinearGradient gold(0, box.top(), 0, box.bottom());
  gold.setColorAt(0, QColor(255, 244, 206));
  gold.setColorAt(0.45, QColor(244, 200, 110));
  gold.setColorAt(0.55, QColor(214, 150, 66));
  gold.setColorAt(1, QColor(250, 210, 130));
  p.fillPath(title, gold);
  p.strokePath(title, QPen(QColor(90, 46, 28, 220), 0.8));

  const QPainterPath tagline = TextPath(QStringLiteral("THE HOLLOW AWAITS AT NIGHTFALL"),
                                        Font(kSerif, 13, QFont::Normal), QPointF(424.5, 196), 3.2);
  p.fillPath(tagline.translated(0, 1), QColor(20, 8, 24, 180));
  p.fillPath(tagline, QColor(246, 222, 176, 230));
  // Small rules either side of the tagline.
  const QRectF tb = tagline.boundingRect();
  p.setPen(QPen(QColor(246, 222, 176, 160), 1));
  p.drawLine(QPointF(tb.left() - 48, 196.5), QPointF(tb.left() - 10, 196.5));
  p.drawLine(QPointF(tb.right() + 10, 196.5), QPointF(tb.right() + 48, 196.5));
}

// A small gold diamond.
void Diamond(QPainter& p, QPointF centre, double size, const QColor& color) {
  // `size` is the distance from the centre to a corner, so size 5 gives a diamond 10 pixels
  // across.
  QPainterPath d;
  d.moveTo(centre.x(), centre.y() - size);
  d.lineTo(centre.x() + size, centre.y());
  d.lineTo(centre.x(), centre.y() + size);
  d.lineTo(centre.x() - size, centre.y());
  d.closeSubpath();
  p.fillPath(d, color);
}

void DrawTrough(QPainter& p, const QRect& rect) {
  // Half a pixel inward on each side puts the 1 pixel border on whole pixels and keeps it within
  // `rect`. FormImages() crops exactly this rectangle, so a border drawn outside it would be cut
  // off.
  const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(5, 3, 8));
  p.drawRoundedRect(r, 8, 8);
  QLinearGradient inner(0, r.top(), 0, r.bottom());
  inner.setColorAt(0, QColor(0, 0, 0, 160));
  inner.setColorAt(0.4, QColor(0, 0, 0, 0));
  inner.setColorAt(1, QColor(60, 40, 80, 60));
  p.setBrush(inner);
  p.drawRoundedRect(r, 8, 8);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(kGoldDim.red(), kGoldDim.green(), kGoldDim.blue(), 150), 1));
  p.drawRoundedRect(r, 8, 8);
}

void DrawControlPanel(QPainter& p) {
  QLinearGradient panel(0, kSceneBottom, 0, kPanel.bottom());
  panel.setColorAt(0, kPanelTop);
  panel.setColorAt(1, kPanelBottom);
  // Covers the full width below the scene, and with it the lower parts of sun and ridges, so this
  // has to come after the landscape.
  p.fillRect(QRectF(0, kSceneBottom, kWindowWidth, kWindowHeight - kSceneBottom), panel);
  // The scene fades into the panel.
  QLinearGradient fade(0, kSceneBottom - 26, 0, kSceneBottom + 2);
  fade.setColorAt(0, QColor(kPanelTop.red(), kPanelTop.green(), kPanelTop.blue(), 0));
  fade.setColorAt(1, kPanelTop);
  // Starts 26 pixels above the seam and ends 2 below it, where the fade has reached the panel's
  // own colour; no line is left where the two meet.
  p.fillRect(QRectF(0, kSceneBottom - 26, kWindowWidth, 28), fade);

  // Gold rule with a diamond in the middle.
  QLinearGradient rule(kPanel.left(), 0, kPanel.right(), 0);
  rule.setColorAt(0, QColor(232, 196, 120, 0));
  rule.setColorAt(0.2, QColor(232, 196, 120, 200));
  rule.setColorAt(0.8, QColor(232, 196, 120, 200));
  rule.setColorAt(1, QColor(232, 196, 120, 0));
  p.setPen(QPen(QBrush(rule), 1));
  p.drawLine(QPointF(kPanel.left() + 20, kSceneBottom + 0.5),
             QPointF(kPanel.right() - 20, kSceneBottom + 0.5));
  Diamond(p, QPointF(424.5, kSceneBottom + 0.5), 5, kGold);
  Diamond(p, QPointF(424.5, kSceneBottom + 0.5), 2.5, QColor(60, 30, 20));

  DrawTrough(p, kFileBar);
  DrawTrough(p, kTotalBar);

  // Plinth under the start button, with flourishes reaching out from it.
  const QRectF plinth = QRectF(kStartBtn).adjusted(-6, -5, 6, 5);
  p.setPen(QPen(QColor(kGoldDim.red(), kGoldDim.green(), kGoldDim.blue(), 170), 1));
  p.setBrush(QColor(6, 4, 10));
  p.drawRoundedRect(plinth, 11, 11);
  const double y = plinth.center().y();
  // Both sides share the code: `side` turns the direction of lines and gradient round. On the left
  // `from` is 332 and the line ends at 182; on the right it goes from 518 to 668.
  for (int side : {-1, 1}) {
    const double from = side < 0 ? plinth.left() - 8 : plinth.right() + 8;
    QLinearGradient line(from, 0, from + side * 150, 0);
    line.setColorAt(0, QColor(232, 196, 120, 200));
    line.setColorAt(1, QColor(232, 196, 120, 0));
    p.setPen(QPen(QBrush(line), 1));
    p.drawLine(QPointF(from, y), QPointF(from + side * 150, y));
    p.drawLine(QPointF(from + side * 10, y - 4), QPointF(from + side * 90, y - 4));
    p.drawLine(QPointF(from + side * 10, y + 4), QPointF(from + side * 90, y + 4));
    Diamond(p, QPointF(from, y), 3.5, kGold);
  }

  // Round plates behind the link buttons, and one behind the window buttons.
  p.setPen(QPen(QColor(kGoldDim.red(), kGoldDim.green(), kGoldDim.blue(), 140), 1));
  p.setBrush(QColor(8, 5, 12, 230));
  // Converted to QRectF first, because QRect's centre is rounded to whole pixels. The website
  // button, 19 wide from x 665, has its true centre at 674.5.
  for (const QRect& r : {kWebsiteBtn, kFbBtn, kDiscordBtn})
    p.drawEllipse(QRectF(r).center(), 14, 14);
  // One plate for both window buttons: it spans x 753 to 794, 7 pixels before the minimise button
  // and 7 after the close button.
  p.drawRoundedRect(QRectF(kMinBtn.left() - 7, kMinBtn.top() - 6, 41, 21), 10, 10);
}

// The plaque under the news strip: a dark plate with a gold rim around the strip; the news page
// covers the strip once it has loaded.
void DrawNewsPlaque(QPainter& p) {
  QLinearGradient plate(0, 0, 0, kNewsStem.bottom());
  plate.setColorAt(0, kPanelTop);
  plate.setColorAt(1, kPanelBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(plate);
  // The same rectangles and radii as in WindowOutline(), so the plate fills the shape that the
  // mask leaves visible there.
  p.drawRoundedRect(kNewsPlaque, 16, 16);
  p.drawRoundedRect(kNewsStem, 6, 6);
  // Stretched 40 pixels to the right so that the rim's right side falls outside the picture and
  // the frame seems to run on past the edge.
  const QRectF rim = QRectF(kNewsStrip).adjusted(-3.5, -3.5, 40, 3.5);
  p.setBrush(QColor(5, 3, 8));
  p.setPen(QPen(QColor(kGoldDim.red(), kGoldDim.green(), kGoldDim.blue(), 200), 1));
  p.drawRoundedRect(rim, 5, 5);
  // Chain links down the stem.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(kGold.red(), kGold.green(), kGold.blue(), 150), 1.2));
  // QRect's bottom() is the last row inside, 28 here, so the links lie at y 38, 47 and so on to
  // 110, which stops them short of the panel.
  for (double y = kNewsStrip.bottom() + 10; y < kPanel.top() - 4; y += 9)
    p.drawEllipse(QPointF(kNewsStem.center().x(), y), 2.5, 4);
  // The added 0.5 makes up for QRect's rounded centre: the strip's rows 8 to 28 have their middle
  // at 18.5, while center() gives 18.
  const QPainterPath caption =
      TextPath(QStringLiteral("NEWS"), Font(kSerif, 11),
               QPointF(kNewsStrip.left() + 26, kNewsStrip.center().y() + 0.5), 2);
  p.fillPath(caption, QColor(kGoldDim.red(), kGoldDim.green(), kGoldDim.blue(), 200));
  Diamond(p, QPointF(kNewsStrip.left() + 56, kNewsStrip.center().y() + 0.5), 2.5, kGoldDim);
}

void DrawFrame(QPainter& p) {
  const QPainterPath outline = PanelOutline();
  QPainterPathStroker inset;
  inset.setWidth(26);
  // A stroke 26 wide reaches 13 pixels inward, so the gold line follows the panel and its arch at
  // that distance.
  const QPainterPath inner = outline.subtracted(inset.createStroke(outline));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(232, 196, 120, 120), 1.2));
  p.drawPath(inner);
  // Vignette toward the edges.
  QRadialGradient vignette(QPointF(424.5, 360), 520);
  // Clear up to 0.6 of the radius, which is 312 pixels from the centre, then darker out to 520. It
  // goes over the whole picture, so this function must be the last to draw.
  vignette.setColorAt(0.6, QColor(0, 0, 0, 0));
  vignette.setColorAt(1, QColor(0, 0, 0, 120));
  p.setPen(Qt::NoPen);
  p.fillRect(QRectF(0, 0, kWindowWidth, kWindowHeight), vignette);
}

QImage ApplyMask(const QImage& picture, const QImage& mask) {
  // The mask's alpha replaces the picture's and is not multiplied with it, so the picture must be
  // painted wherever the mask is opaque; the sky and panel fills see to that. Straight colours are
  // needed, or the new alpha would no longer fit them. The mask must be at least as large as the
  // picture.
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const QRgb* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < out.width(); ++x)
      row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(m[x]));
  }
  return out;
}

QColor Scaled(const QColor& c, double factor) {
  // Factors above 1 stop at 255 per channel, fractions are cut off, and alpha is left as it was.
  return QColor(std::clamp(static_cast<int>(c.red() * factor), 0, 255),
                std::clamp(static_cast<int>(c.green() * factor), 0, 255),
                std::clamp(static_cast<int>(c.blue() * factor), 0, 255), c.alpha());
}

// Colours of a button in one state.
struct ButtonLook {
  QColor top, bottom, border, text, emboss;
};

// Up is handled after the switch, so there is a result on each path. The Down colours run from
// dark to light, the reverse of the other states, which makes the button look pushed in.
ButtonLook StartLook(ButtonState state) {
  switch (state) {
    case ButtonState::Disabled:
      return {QColor(86, 72, 100), QColor(52, 42, 64), QColor(120, 106, 132), QColor(150, 138, 160),
              QColor(30, 22, 38, 160)};
    case ButtonState::Over:
      return {QColor(255, 200, 98), QColor(200, 104, 40), QColor(255, 236, 170), QColor(44, 18, 8),
              QColor(255, 232, 170, 170)};
    case ButtonState::Down:
      return {QColor(190, 112, 44), QColor(226, 152, 70), QColor(214, 170, 96), QColor(44, 18, 8),
              QColor(255, 220, 150, 110)};
    case ButtonState::Up:
      break;
  }
  return {QColor(238, 170, 70), QColor(170, 84, 30), QColor(246, 214, 132), QColor(44, 18, 8),
          QColor(255, 226, 160, 150)};
}

QString StartCaption(Language language) {
  return language == Language::English ? QStringLiteral("PLAY") : QString::fromUtf8("ابدأ");
}

QString FullCheckCaption(Language language) {
  return language == Language::English ? QStringLiteral("FULL CHECK")
                                       : QString::fromUtf8("فحص كامل");
}

// The scripts differ in family as well as size, so each caller gives a size for both and just the
// matching one is used.
QFont CaptionFont(Language language, double latinPixels, double arabicPixels) {
  return language == Language::English ? Font(kSerif, latinPixels) : Font(kSans, arabicPixels);
}

// Returns premultiplied pixels, since Sweep() still paints on them; StartButtonFrames() converts
// each frame when it is done.
QImage StartButtonBase(ButtonState state, Language language) {
  const ButtonLook look = StartLook(state);
  QImage image = NewImage(kStartBtn.width(), kStartBtn.height());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer(0.5, 0.5, kStartBtn.width() - 1, kStartBtn.height() - 1);
  p.setPen(QPen(QColor(20, 10, 12), 1));
  QLinearGradient fill(0, 0, 0, kStartBtn.height());
  fill.setColorAt(0, look.top);
  fill.setColorAt(1, look.bottom);
  p.setBrush(fill);
  p.drawRoundedRect(outer, 8, 8);
  // The inner edge lies 1.5 pixels further in and its radius is 1.5 smaller, 6.5 instead of 8, so
  // the two curves stay parallel.
  const QRectF inner = outer.adjusted(1.5, 1.5, -1.5, -1.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(look.border, 1.2));
  p.drawRoundedRect(inner, 6.5, 6.5);
  // Gloss on the upper half.
  QLinearGradient gloss(0, inner.top(), 0, inner.center().y());
  gloss.setColorAt(0, QColor(255, 255, 255, state == ButtonState::Disabled ? 30 : 70));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  p.drawRoundedRect(inner.adjusted(1, 1, -1, -inner.height() / 2), 5, 5);
  // Small diamonds at both ends.
  for (double x : {14.0, kStartBtn.width() - 14.0})
    Diamond(p, QPointF(x, kStartBtn.height() / 2.0), 3.2, Scaled(look.border, 0.9));

  // A pressed button moves its caption down by one pixel.
  const double down = state == ButtonState::Down ? 1 : 0;
  // Arabic gets no letter spacing, as its letters join and gaps would tear the word apart.
  const QPainterPath caption =
      TextPath(StartCaption(language), CaptionFont(language, 21, 18),
               QPointF(kStartBtn.width() / 2.0, kStartBtn.height() / 2.0 + down),
               language == Language::English ? 4 : 0);
  // The copy one pixel lower goes first, so that it shows just under the letters and makes them
  // look engraved.
  p.fillPath(caption.translated(0, 1), look.emboss);
  p.fillPath(caption, look.text);
  return image;
}

// A soft diagonal band of light across the button, clipped to its shape.
void Sweep(QImage& frame, double centreX, double strength) {
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  // SourceAtop paints where the button already has pixels and keeps their alpha. That matters for
  // EncodeStrip(), where the first frame's alpha has to serve for the whole animation.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  QLinearGradient band(centreX - 26, 0, centreX + 26, 0);
  band.setColorAt(0, QColor(255, 246, 220, 0));
  band.setColorAt(0.5, QColor(255, 246, 220, static_cast<int>(255 * strength)));
  band.setColorAt(1, QColor(255, 246, 220, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(band);
  // Shifts to the band's middle, shears and shifts back, so the band leans about its own centre
  // and `centreX` stays true at half height.
  p.translate(centreX, kStartBtn.height() / 2.0);
  p.shear(-0.45, 0);
  p.translate(-centreX, -kStartBtn.height() / 2.0);
  // 4 pixels taller than the button at either end; the brush is sheared along with the rectangle.
  p.drawRect(QRectF(centreX - 26, -4, 52, kStartBtn.height() + 8));
}

QImage FullCheckButton(ButtonState state, Language language) {
  struct Look {
    QColor top, bottom, border, text;
  };
  // The Up colours, which Down gets as well, because the branches below handle Over and Disabled
  // alone. PackImages() asks for no Down picture of this button.
  Look look{QColor(98, 60, 132), QColor(56, 32, 82), QColor(206, 166, 92), QColor(246, 226, 178)};
  if (state == ButtonState::Over)
    look = {QColor(132, 84, 172), QColor(78, 46, 110), QColor(248, 208, 122),
            QColor(255, 244, 214)};
  else if (state == ButtonState::Disabled)
    look = {QColor(62, 52, 70), QColor(42, 35, 48), QColor(96, 86, 104), QColor(128, 118, 136)};
  QImage image = NewImage(kFullCheckBtn.width(), kFullCheckBtn.height());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0.5, 0.5, kFullCheckBtn.width() - 1, kFullCheckBtn.height() - 1);
  QLinearGradient fill(0, 0, 0, kFullCheckBtn.height());
  fill.setColorAt(0, look.top);
  fill.setColorAt(1, look.bottom);
  p.setBrush(fill);
  p.setPen(QPen(look.border, 1));
  p.drawRoundedRect(r, 5, 5);
  const QPainterPath caption =
      TextPath(FullCheckCaption(language), CaptionFont(language, 10.5, 10),
               QPointF(kFullCheckBtn.width() / 2.0, kFullCheckBtn.height() / 2.0),
               language == Language::English ? 1.4 : 0);
  p.fillPath(caption.translated(0, 1), QColor(16, 8, 24, 170));
  p.fillPath(caption, look.text);
  return Finished(image);
}

QColor IconColor(ButtonState state) {
  switch (state) {
    case ButtonState::Disabled:
      return QColor(100, 90, 112);
    case ButtonState::Over:
      return QColor(255, 222, 150);
    case ButtonState::Down:
      return QColor(160, 122, 62);
    case ButtonState::Up:
      break;
  }
  return QColor(214, 176, 104);
}

// The plate of a small button: its whole picture, so every pixel the button takes clicks on is
// visibly part of it. A corner radius of at most 3 pixels leaves even the corner pixels partly
// covered (alpha above 0).
constexpr double kPlateRadius = 2.5;

void DrawPlate(QPainter& p, QSize size, ButtonState state) {
  // Starts with the Up colours. Down changes the fill and keeps the dim rim, while Over and
  // Disabled change all three.
  QColor top(40, 26, 56), bottom(14, 9, 22), rim = kGoldDim;
  if (state == ButtonState::Over) {
    top = QColor(72, 44, 88);
    bottom = QColor(30, 18, 40);
    rim = kGold;
  } else if (state == ButtonState::Down) {
    top = QColor(10, 6, 16);
    bottom = QColor(30, 20, 42);
  } else if (state == ButtonState::Disabled) {
    top = QColor(34, 30, 40);
    bottom = QColor(20, 18, 24);
    rim = QColor(78, 70, 86);
  }
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // Filled right to the picture's edge, without the usual half pixel inset, so the corner pixels
  // stay partly covered. With radius 2.5 the corner pixel's inner corner is about 2.1 from the
  // arc's centre, which is inside the curve.
  p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), kPlateRadius, kPlateRadius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(rim, 1));
  // The half pixel inset keeps the rim line on whole pixels, and the radius shrinks by the same
  // amount to follow the plate's edge.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), kPlateRadius - 0.5,
                    kPlateRadius - 0.5);
}

// An icon drawn by `draw` in the state's colour on the button's plate; the over state gets a warm
// glow. `inset` shrinks the glyph so that it keeps clear of the plate's rim.
template <typename Draw>
QImage Icon(QSize size, ButtonState state, Draw draw, double inset = 0) {
  // The glyph gets a picture of its own, because the halo is made from its shape without the
  // plate.
  QImage shape = NewImage(size.width(), size.height());
  {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    // For a 9 pixel button with inset 1.2 the scale is 1 - 2.4 / 9, about 0.73, so a stroke from
    // 1.5 to 7.5 ends up between 2.3 and 6.7. `draw` can thus use the button's full size as its
    // coordinates; pen widths shrink too.
    const double scale = 1 - 2 * inset / std::min(size.width(), size.height());
    // Scaling happens about the button's centre. The Down state adds half a pixel, so the glyph
    // sinks when pressed.
    p.translate(size.width() / 2.0, size.height() / 2.0 + (state == ButtonState::Down ? 0.5 : 0));
    p.scale(scale, scale);
    p.translate(-size.width() / 2.0, -size.height() / 2.0);
    draw(p, IconColor(state));
  }
  QImage button = NewImage(size.width(), size.height());
  QPainter p(&button);
  p.setRenderHint(QPainter::Antialiasing);
  DrawPlate(p, size, state);
  if (state == ButtonState::Over) {
    QImage halo = shape;
    {
      QPainter h(&halo);
      // SourceIn keeps the glyph's coverage and swaps its colour, which turns the copy into an
      // orange silhouette ready for the blur.
      h.setCompositionMode(QPainter::CompositionMode_SourceIn);
      h.fillRect(halo.rect(), QColor(255, 170, 70, 150));
    }
    p.drawImage(0, 0, Blurred(halo, 1));
  }
  // The sharp glyph goes over its own halo, or the glow would dull it.
  p.drawImage(0, 0, shape);
  // The painter must be finished before the pixels are read for the conversion.
  p.end();
  return Finished(button);
}

QImage CloseIcon(ButtonState state) {
  return Icon(
      kCloseBtn.size(), state,
      [](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 1.5), QPointF(7.5, 7.5));
        p.drawLine(QPointF(7.5, 1.5), QPointF(1.5, 7.5));
      },
      1.2);
}

QImage MinimiseIcon(ButtonState state) {
  return Icon(
      kMinBtn.size(), state,
      [](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 6.5), QPointF(7.5, 6.5));
      },
      1.2);
}

QImage GlobeIcon(ButtonState state) {
  return Icon(
      kWebsiteBtn.size(), state,
      [](QPainter& p, const QColor& c) {
        const QPointF centre(9.5, 9);
        p.setPen(QPen(c, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 7.5, 7.5);
        p.setPen(QPen(c, 0.9));
        p.drawEllipse(centre, 3.2, 7.5);
        p.drawLine(QPointF(2, 9), QPointF(17, 9));
        // The two outer lines stop just inside the globe: 3.8 pixels from the centre the circle is
        // about 6.5 wide on each side, and the lines reach 6.1.
        p.drawLine(QPointF(3.4, 5.2), QPointF(15.6, 5.2));
        p.drawLine(QPointF(3.4, 12.8), QPointF(15.6, 12.8));
      },
      2);
}

QImage SpeechBubbleIcon(ButtonState state) {
  return Icon(
      kDiscordBtn.size(), state,
      [](QPainter& p, const QColor& c) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 2, 15, 11), 4, 4);
        QPainterPath tail;
        tail.moveTo(4.5, 12);
        tail.lineTo(3.5, 16.5);
        tail.lineTo(9, 12);
        tail.closeSubpath();
        p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The union drops the edges where bubble and tail overlap, so one outline runs round both
        // and no line cuts off the tail.
        p.drawPath(bubble.united(tail));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (double x : {5.5, 9.0, 12.5}) p.drawEllipse(QPointF(x, 7.5), 1.1, 1.1);
      },
      2);
}

QImage PeopleIcon(ButtonState state) {
  return Icon(
      kFbBtn.size(), state,
      [](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        QColor back = c;
        // Partly transparent, so the plate shows through and this figure seems further away. It is
        // drawn first because the front one overlaps it.
        back.setAlpha(170);
        // The one behind.
        p.setBrush(back);
        p.drawEllipse(QPointF(10.5, 4.5), 2.3, 2.3);
        QPainterPath shoulders;
        shoulders.moveTo(7.5, 12);
        shoulders.cubicTo(7.5, 8, 13.5, 8, 14.5, 10.5);
        shoulders.lineTo(14.5, 12);
        shoulders.closeSubpath();
        p.drawPath(shoulders);
        // The one in front.
        p.setBrush(c);
        p.drawEllipse(QPointF(5.5, 6), 2.8, 2.8);
        QPainterPath body;
        body.moveTo(0.5, 15.5);
        body.cubicTo(0.5, 9.5, 10.5, 9.5, 10.5, 15.5);
        body.closeSubpath();
        p.drawPath(body);
      },
      2);
}

// The bar's fill over its trough, opaque: the bar is copied as raw pixels.
QImage BarFill(const QImage& background) {
  // Painted onto the cropped trough: the 2 pixels left free on each side keep the trough's rim
  // visible around the fill.
  QImage image = background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(2, 2, image.width() - 4, image.height() - 4);
  // Runs along the full length of the bar, so the colour at a point depends on its place in the
  // bar and not on the progress.
  QLinearGradient along(r.left(), 0, r.right(), 0);
  along.setColorAt(0, QColor(150, 62, 40));
  along.setColorAt(0.5, QColor(222, 130, 50));
  along.setColorAt(1, QColor(250, 188, 86));
  p.setPen(Qt::NoPen);
  p.setBrush(along);
  p.drawRoundedRect(r, 6, 6);
  QLinearGradient shade(0, r.top(), 0, r.bottom());
  shade.setColorAt(0, QColor(255, 240, 200, 130));
  shade.setColorAt(0.45, QColor(255, 240, 200, 0));
  shade.setColorAt(0.55, QColor(60, 20, 10, 0));
  shade.setColorAt(1, QColor(60, 20, 10, 110));
  p.setBrush(shade);
  p.drawRoundedRect(r, 6, 6);
  // RGB32 has no alpha, so going through it and back leaves each pixel with alpha 255.
  return Finished(image)
      .convertToFormat(QImage::Format_RGB32)
      .convertToFormat(QImage::Format_ARGB32);
}

QImage BarPeak() {
  QImage image = NewImage(15, 18);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The glow is a little wider than the 15 pixel picture, but it has faded to nothing at its
  // radius of 8, so the cut at the sides does not show.
  QRadialGradient glow(QPointF(7.5, 9), 8);
  glow.setColorAt(0, QColor(255, 250, 226, 255));
  glow.setColorAt(0.35, QColor(255, 214, 130, 200));
  glow.setColorAt(1, QColor(255, 150, 60, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(7.5, 9), 8, 8);
  p.setBrush(QColor(255, 252, 236, 230));
  p.drawRoundedRect(QRectF(6.5, 3, 2, 12), 1, 1);
  return Finished(image);
}

QImage Crop(const QImage& image, const QRect& rect) {
  return image.copy(rect);
}

Language LanguageOf(int base) {
  // PackImages() passes 0 or 100; anything but 0 counts as Arabic.
  return base == 0 ? Language::English : Language::Arabic;
}

template <typename Make>
void AddStates(std::vector<std::pair<QString, QImage>>& out, const QString& control, Make make) {
  // The keys are the names the window looks its pictures up by. StartupTest takes out
  // DiscordBtn.DisPict and the launcher refuses to start, so each control needs its full set.
  out.emplace_back(control + QStringLiteral(".UpPict"), make(ButtonState::Up));
  out.emplace_back(control + QStringLiteral(".OverPict"), make(ButtonState::Over));
  out.emplace_back(control + QStringLiteral(".DownPict"), make(ButtonState::Down));
  out.emplace_back(control + QStringLiteral(".DisPict"), make(ButtonState::Disabled));
}

}  // namespace

// The order is part of the picture: the panel hides the foot of the landscape, and the frame's
// vignette has to darken everything below it. The inner block ends the painter before ApplyMask()
// reads the pixels.
QImage Background() {
  QImage picture = NewImage(kWindowWidth, kWindowHeight);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    DrawSky(p);
    DrawLandscape(p);
    DrawControlPanel(p);
    DrawNewsPlaque(p);
    DrawTitle(p);
    DrawFrame(p);
  }
  return ApplyMask(picture, SoftMask());
}

std::vector<QImage> StartButtonFrames(ButtonState state, Language language) {
  const QImage base = StartButtonBase(state, language);
  std::vector<QImage> frames;
  for (int k = 0; k < kStartFrames; ++k) {
    // Each frame starts from the plain button again, so the light of earlier frames does not pile
    // up.
    QImage frame = base;
    // The light crosses in the first two thirds of the cycle and rests for the last third.
    const double progress = k / (kStartFrames * 2.0 / 3.0);
    // The band's centre goes from -40 to 198 on the 158 wide button and is in the middle, at 79,
    // when progress is 0.5. At -40 the leaning band reaches about 36 to the right and so misses
    // the button: the first frame equals the resting ones, and the loop closes without a jump.
    if (state != ButtonState::Disabled && progress < 1.0)
      Sweep(frame, -40 + progress * (kStartBtn.width() + 80),
            state == ButtonState::Over ? 0.75 : 0.5);
    frames.push_back(Finished(frame));
  }
  return frames;
}

QImage EncodeStrip(const std::vector<QImage>& frames) {
  // Needs at least one frame, all of one size and in straight ARGB32, because the rows are read as
  // raw pixels below.
  const int w = frames.front().width();
  const int h = frames.front().height();
  QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
  for (size_t k = 0; k < frames.size(); ++k) {
    for (int y = 0; y < h; ++y) {
      QRgb* out = reinterpret_cast<QRgb*>(strip.scanLine(static_cast<int>(k) * h + y));
      const QRgb* now = reinterpret_cast<const QRgb*>(frames[k].constScanLine(y));
      // The first block is stored whole, alpha included; the blocks after it hold the change from
      // the frame before.
      if (k == 0) {
        std::copy(now, now + w, out);
        continue;
      }
      // The alpha of later blocks is never read; keep it opaque so no encoder drops colours.
      const QRgb* before = reinterpret_cast<const QRgb*>(frames[k - 1].constScanLine(y));
      // XOR undoes itself, so applying a block to the previous frame gives the next one. 0x102030
      // followed by 0x102233 is stored as 0xFF000203, and pixels that do not change become plain
      // black.
      for (int x = 0; x < w; ++x) out[x] = ((now[x] ^ before[x]) & 0x00FFFFFFu) | 0xFF000000u;
    }
  }
  return strip;
}

std::vector<std::pair<int, QImage>> PackImages() {
  std::vector<std::pair<int, QImage>> images;
  images.emplace_back(-1, Background());
  // English pictures have the numbers 50 to 55, Arabic ones the same plus 100, so 150 to 155. The
  // background is common to both and goes under -1.
  for (int base : {0, 100}) {
    const Language language = LanguageOf(base);
    images.emplace_back(base + 50, FullCheckButton(ButtonState::Disabled, language));
    images.emplace_back(base + 51, FullCheckButton(ButtonState::Up, language));
    images.emplace_back(base + 52, FullCheckButton(ButtonState::Over, language));
    images.emplace_back(base + 53, EncodeStrip(StartButtonFrames(ButtonState::Disabled, language)));
    images.emplace_back(base + 54, EncodeStrip(StartButtonFrames(ButtonState::Up, language)));
    images.emplace_back(base + 55, EncodeStrip(StartButtonFrames(ButtonState::Over, language)));
  }
  return images;
}

std::vector<std::pair<QString, QImage>> FormImages() {
  std::vector<std::pair<QString, QImage>> images;
  AddStates(images, QStringLiteral("CloseBtn"), CloseIcon);
  AddStates(images, QStringLiteral("MinBtn"), MinimiseIcon);
  AddStates(images, QStringLiteral("FbBtn"), PeopleIcon);
  AddStates(images, QStringLiteral("WebsiteBtn"), GlobeIcon);
  AddStates(images, QStringLiteral("DiscordBtn"), SpeechBubbleIcon);
  // Drawn once for both bars; the troughs are cut out of it, so a bar's background matches the
  // window picture around it pixel for pixel.
  const QImage background = Background();
  for (const auto& [name, rect] : {std::pair{QStringLiteral("file_progress"), kFileBar},
                                   std::pair{QStringLiteral("total_progress"), kTotalBar}}) {
    const QImage trough = Crop(background, rect);
    images.emplace_back(name + QStringLiteral(".Background"), trough);
    images.emplace_back(name + QStringLiteral(".Bar"), BarFill(trough));
    images.emplace_back(name + QStringLiteral(".Peak"), BarPeak());
  }
  return images;
}

QStringList MissingFonts() {
  QStringList missing;
  // Qt can list its fonts only once a QGuiApplication exists. An empty result means that both
  // families were found.
  const QStringList families = QFontDatabase::families();
  for (const QString& family : {kSerif, kSans})
    if (!families.contains(family)) missing << family;
  return missing;
}

namespace {

platform::TPngImage PngOf(const QImage& image) {
  platform::TPngImage png;
  png.SetPixels(platform::FromQImage(image));
  return png;
}

QImage FormImage(const std::vector<std::pair<QString, QImage>>& images, const QString& name) {
  // The first match wins; an unknown name gives a null image.
  for (const auto& [key, image] : images)
    if (key == name) return image;
  return {};
}

// A bar as the window shows it, rendered by the control itself.
QImage RenderBar(const std::vector<std::pair<QString, QImage>>& form, const QString& name,
                 int64_t position) {
  skin::TALProgressBar bar;
  // Both bars have this size, so it serves for total_progress as well.
  bar.SetBounds(0, 0, kFileBar.width(), kFileBar.height());
  bar.Background()->SetPixels(
      platform::FromQImage(FormImage(form, name + QStringLiteral(".Background"))));
  bar.Bar()->SetPixels(platform::FromQImage(FormImage(form, name + QStringLiteral(".Bar"))));
  bar.Peak()->SetPixels(platform::FromQImage(FormImage(form, name + QStringLiteral(".Peak"))));
  bar.SetPeakX(-1);
  bar.SetPosition(position);
  return platform::ToQImage(bar.Surface());
}

// The start button as the window shows it a few ticks into its animation.
QImage RenderStartButton(const QImage& strip, int ticks) {
  skin::TImgBtn button;
  button.SetName("StartBtn");
  button.SetBounds(0, 0, kStartBtn.width(), kStartBtn.height());
  button.SetFramesCount(kStartFrames);
  platform::TPicture picture;
  picture.Assign(PngOf(strip));
  button.SetUpPict(&picture);
  button.SetEnabled(true);
  // Calls the tick by hand instead of waiting for a timer, so the preview shows the same moment of
  // the animation each time.
  for (int i = 0; i < ticks; ++i) button.OnTimer();
  button.Paint();
  return platform::ToQImage(button.Surface());
}

void Label(QPainter& p, const QRect& rect, const QString& text, int pixels, QColor color,
           Qt::Alignment align) {
  QFont font(kSerif);
  font.setPixelSize(pixels);
  p.setFont(font);
  p.setPen(color);
  p.drawText(rect, static_cast<int>(align | Qt::AlignVCenter), text);
}

}  // namespace

QImage Preview() {
  // Taken from the same function that delivers the form's pictures, so the preview shows what the
  // window gets.
  const std::vector<std::pair<QString, QImage>> form = FormImages();
  const int margin = 40;
  QImage preview(kWindowWidth + 2 * margin, kWindowHeight + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
  QPainter p(&preview);
  QLinearGradient desk(0, 0, preview.width(), preview.height());
  desk.setColorAt(0, QColor(58, 66, 84));
  desk.setColorAt(1, QColor(30, 34, 46));
  // The desk fills the whole preview, margin included, so the window's soft outline can be judged
  // against it and the final picture has no transparent pixels.
  p.fillRect(preview.rect(), desk);
  // From here on, the window's own coordinates apply, so the rectangles at the top can be used as
  // they are.
  p.translate(margin, margin);
  p.drawImage(0, 0, Background());

  p.drawImage(kFileBar.topLeft(), RenderBar(form, QStringLiteral("file_progress"), 64));
  p.drawImage(kTotalBar.topLeft(), RenderBar(form, QStringLiteral("total_progress"), 37));
  // Packed into a strip and unpacked by the control, so a mistake in EncodeStrip() would be
  // visible here.
  const QImage startStrip = EncodeStrip(StartButtonFrames(ButtonState::Up, Language::English));
  p.drawImage(kStartBtn.topLeft(), RenderStartButton(startStrip, 15));
  p.drawImage(kFullCheckBtn.topLeft(), FullCheckButton(ButtonState::Up, Language::English));
  const std::pair<QRect, QString> buttons[] = {
      {kCloseBtn, QStringLiteral("CloseBtn")},     {kMinBtn, QStringLiteral("MinBtn")},
      {kFbBtn, QStringLiteral("FbBtn")},           {kWebsiteBtn, QStringLiteral("WebsiteBtn")},
      {kDiscordBtn, QStringLiteral("DiscordBtn")},
  };
  for (const auto& [rect, name] : buttons)
    p.drawImage(rect.topLeft(), FormImage(form, name + QStringLiteral(".UpPict")));

  const QColor caption(204, 195, 168);
  const QColor status(136, 126, 104);
  p.setRenderHint(QPainter::TextAntialiasing);
  Label(p, QRect(94, 451, 120, 17), QStringLiteral("File Progress"), 15, caption, Qt::AlignLeft);
  Label(p, QRect(94, 483, 120, 17), QStringLiteral("Total Progress"), 15, caption, Qt::AlignLeft);
  Label(p, QRect(94, 515, 542, 17), QStringLiteral("Downloading data/maps/hollow_keep.pak"), 15,
        status, Qt::AlignLeft);
  Label(p, QRect(601, 487, 155, 12), QStringLiteral("412.6 MB / 1.12 GB"), 11, status,
        Qt::AlignRight);
  Label(p, QRect(631, 455, 125, 12), QStringLiteral("3.8 MB/s"), 11, status, Qt::AlignRight);
  // Ends the painter before the image is converted. RGB32 then drops the alpha channel.
  p.end();
  return preview.convertToFormat(QImage::Format_RGB32);
}

}  // namespace artwork
