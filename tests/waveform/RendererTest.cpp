#include "waveform/widgets/MarkerLayers.h"
#include "waveform/widgets/MarkerTags.h"
#include "waveform/widgets/PositionLine.h"
#include "waveform/widgets/WaveformRenderer.h"
#include "waveform/WaveformViewModel.h"

#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

const QRgb kBg = qRgb(0x3D, 0x45, 0x57), kBgDot = qRgb(0x48, 0x50, 0x60);
const QRgb kFill = qRgb(0x9A, 0x9A, 0x9A), kFillDot = qRgb(0xB5, 0xBC, 0xB9);
const QRgb kBlack = qRgb(0, 0, 0), kGrey = qRgb(0x80, 0x80, 0x80), kLine = qRgb(0xC0, 0xC0, 0xC0);

QRgb px(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// A stereo file of 100 frames per column on a 100 × 100 view, every peak at
// `value`; the view shows the whole file.
struct Fixture
{
    WaveformViewModel model;
    WaveformRenderer renderer;
    std::vector<std::int16_t> left, right;

    explicit Fixture(std::int16_t value, qreal dpr = 1.0, int width = 100)
    {
        model.setFile(100 * width, 2);
        renderer.setSize(width, 100, dpr);
        model.setWidth(width, renderer.renderColumns());
        left.assign(std::size_t(renderer.renderColumns()), value);
        right = left;
    }
    void render()
    {
        renderer.renderWaveform(const_cast<QImage &>(renderer.waveBuffer()),
                                {left.data(), right.data(), left.size()}, model.ditherTable());
    }
    WaveformRenderer::FrameInputs inputs() const
    {
        WaveformRenderer::FrameInputs in;
        in.streamLength = model.streamBytes();
        in.rate = 44100;
        in.channels = 2;
        in.playPosition = in.streamLength; // no play line unless a test sets one
        in.loopEnd = in.streamLength - 1;
        return in;
    }
};

} // namespace

TEST(WaveformRenderer, EmptyLookIsTheBackgroundTileWithAFrame)
{
    Fixture f(0);
    const QImage &img = f.renderer.waveBuffer();
    EXPECT_EQ(px(img, 2, 2), kBgDot);
    EXPECT_EQ(px(img, 3, 2), kBg);
    EXPECT_EQ(px(img, 2, 3), kBg);
    EXPECT_EQ(px(img, 0, 50), kGrey);
    EXPECT_EQ(px(img, 99, 50), kGrey);
    EXPECT_EQ(px(img, 50, 0), kGrey);
    EXPECT_EQ(px(img, 50, 99), kGrey);
}

TEST(WaveformRenderer, ShapeFillShadowAndOutline)
{
    // 16384 of 32768 is half of the 50-pixel half height: 25 pixels up from y = 50
    // (rows 26 … 50) and 25 down from y = 52 (rows 52 … 76).
    Fixture f(16384);
    f.render();
    const QImage &img = f.renderer.waveBuffer();
    EXPECT_EQ(px(img, 50, 30), kFillDot); // even x, even y: the fill tile's dot
    EXPECT_EQ(px(img, 51, 30), kFill);
    EXPECT_EQ(px(img, 51, 60), kFill);
    EXPECT_EQ(px(img, 50, 25), kGrey);    // outline along the top
    EXPECT_EQ(px(img, 50, 77), kGrey);    // outline along the bottom
    EXPECT_EQ(px(img, 50, 78), kBlack);   // shadow: two pixels right and down
    EXPECT_EQ(px(img, 1, 78), kBg);       // no shadow left of x = 2
    EXPECT_EQ(px(img, 50, 51), kBlack);   // the gap row holds the upper shadow
    EXPECT_NE(px(img, 50, 80), kBlack);
    EXPECT_EQ(px(img, 51, 19), kBg);      // above the outline

    f.renderer.setSimple(true);
    f.render();
    EXPECT_EQ(px(img, 50, 30), kFillDot);
    EXPECT_EQ(px(img, 50, 78), kBgDot);   // no shadow
    EXPECT_EQ(px(img, 50, 77), kBg);
    EXPECT_EQ(px(img, 50, 25), kBg);      // no outline
}

TEST(WaveformRenderer, QuietValuesTakeTheDitherTable)
{
    Fixture f(3); // far below one pixel
    f.renderer.setSimple(true);
    f.render();
    const QImage &img = f.renderer.waveBuffer();
    const auto &dither = f.model.ditherTable();
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(px(img, x, 50) != kBg && px(img, x, 50) != kBgDot, dither[std::size_t(x)] == 1) << x;
        EXPECT_EQ(px(img, x, 52) != kBg && px(img, x, 52) != kBgDot, dither[std::size_t(x) + 1] == 1) << x;
    }
}

TEST(WaveformRenderer, FewerEntriesThanColumnsAreStretched)
{
    Fixture f(32767);
    f.left.assign(10, 32767);
    f.right = f.left;
    f.renderer.setSimple(true);
    f.render();
    const QImage &img = f.renderer.waveBuffer();
    EXPECT_EQ(px(img, 0, 41), kFill);
    EXPECT_EQ(px(img, 10, 40), kFillDot);
    EXPECT_EQ(px(img, 5, 40), kBg); // between the stretched columns
}

TEST(WaveformRenderer, PlayLineAndNoLineAtTheFileEnd)
{
    Fixture f(0);
    auto in = f.inputs();
    in.playPosition = 400 * 40; // column 40
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(f.renderer.waveBuffer(), 40, 90), kLine);
    EXPECT_EQ(px(f.renderer.waveBuffer(), 40, 1), kLine);
    EXPECT_NE(px(f.renderer.waveBuffer(), 41, 90), kLine);
    EXPECT_EQ(px(f.renderer.overviewFrame(), 40, 10), kLine);

    in.playPosition = in.streamLength; // the end of the file: no line anywhere
    f.renderer.composeFrame(f.model, in);
    for (int x = 1; x < 99; ++x)
        ASSERT_NE(px(f.renderer.waveBuffer(), x, 90), kLine) << x;

    in.playPosition = in.streamLength - 4; // last frame: drawn in the last column
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(f.renderer.waveBuffer(), 99, 90), kLine);
}

TEST(WaveformRenderer, LoopHighlightInvertAndHover)
{
    Fixture f(0);
    auto in = f.inputs();
    in.loopStart = 400 * 20;
    in.loopEnd = 400 * 60;
    f.renderer.composeFrame(f.model, in);
    // No markers: no highlight.
    EXPECT_EQ(px(f.renderer.waveBuffer(), 30, 3), kBg);

    in.markerCount = 1;
    f.renderer.composeFrame(f.model, in);
    const QImage &img = f.renderer.waveBuffer();
    const auto blended = [](int c, int alpha) { return c + (255 - c) * alpha / 255; };
    const QColor lit(img.pixel(31, 3));
    EXPECT_NEAR(lit.red(), blended(0x3D, 30), 1);
    EXPECT_NEAR(lit.blue(), blended(0x57, 30), 1);
    EXPECT_EQ(px(img, 19, 3), kBg);                              // outside the loop
    EXPECT_EQ(px(img, 20, 50), qRgb(0x6A, 0x86, 0xAF));         // loop start line
    EXPECT_EQ(px(img, 60, 50), qRgb(0x6A, 0x86, 0xAF));         // loop end line

    // The whole file as the loop: no highlight unless forced.
    in.loopStart = 0;
    in.loopEnd = in.streamLength - 1;
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(img, 31, 3), kBg);
    in.forceLoopHighlight = true;
    f.renderer.composeFrame(f.model, in);
    EXPECT_NE(px(img, 31, 3), kBg);

    in.forceLoopHighlight = false;
    in.loopStart = 400 * 20;
    in.loopEnd = 400 * 60;
    in.invertSelection = true;
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(img, 31, 3), qRgb(255 - 0x3D, 255 - 0x45, 255 - 0x57));
    EXPECT_EQ(px(img, 31, 0), qRgb(0x7F, 0x7F, 0x7F)); // the frame inverted too: y = 0 is included
    // Only the main view inverts; the overview keeps the blended white.
    EXPECT_NEAR(QColor(f.renderer.overviewFrame().pixel(31, 3)).red(), blended(0x3D, 30), 1);

    // Hover: white at alpha 100 in the strip at the top, never inverted.
    in.loopStart = 0;
    in.loopEnd = in.streamLength - 1;
    in.hover = true;
    in.hoverStart = 400 * 70;
    in.hoverEnd = 400 * 80;
    f.renderer.composeFrame(f.model, in);
    EXPECT_NEAR(QColor(img.pixel(75, 3)).red(), blended(0x3D, 100), 1);
    EXPECT_EQ(px(img, 75, 40), kBg); // below the 32-pixel strip
}

TEST(WaveformRenderer, SharpAtDevicePixelRatioTwo)
{
    Fixture f(16384, 2.0);
    EXPECT_EQ(f.renderer.waveBuffer().size(), QSize(200, 200));
    EXPECT_EQ(f.renderer.renderColumns(), 200);
    f.render();
    const QImage &img = f.renderer.waveBuffer();
    // Every device column is drawn: no gaps between the logical ones.
    EXPECT_NE(px(img, 101, 70), kBg);
    EXPECT_NE(px(img, 101, 70), kBgDot);
    auto in = f.inputs();
    in.playPosition = 400 * 40;
    f.renderer.composeFrame(f.model, in);
    // One logical pixel is two device pixels wide, and nothing else blends in.
    EXPECT_EQ(px(img, 80, 180), kLine);
    EXPECT_EQ(px(img, 81, 180), kLine);
    EXPECT_NE(px(img, 82, 180), kLine);
    EXPECT_NE(px(img, 79, 180), kLine);
}

TEST(WaveformRenderer, ZoomRectangleOutlines)
{
    const QImage zoomed = WaveformRenderer::zoomRectImage(40, true, 1.0);
    EXPECT_EQ(zoomed.size(), QSize(40, 33));
    EXPECT_EQ(zoomed.pixel(0, 10), qRgb(0xFF, 0xB8, 0x71));
    EXPECT_EQ(zoomed.pixel(39, 10), qRgb(0xFF, 0xB8, 0x71));
    EXPECT_EQ(zoomed.pixel(1, 10), qRgb(0, 0, 1));
    EXPECT_EQ(qAlpha(zoomed.pixel(20, 10)), 0);
    const QImage all = WaveformRenderer::zoomRectImage(100, false, 1.0);
    EXPECT_EQ(qAlpha(all.pixel(0, 10)), 0);
}

namespace {

const QRgb kUnselected = qRgb(0xFF, 0xB8, 0x71), kSelected = qRgb(0x00, 0x80, 0xFF);
const QRgb kLoop = qRgb(0x6A, 0x86, 0xAF);

MarkerRecord marker(int column, const QString &name, bool selected)
{
    MarkerRecord m;
    m.position = 400 * column;
    m.markerName = name;
    m.selected = selected;
    return m;
}

// Pixels of the rectangle that differ between two images.
int differing(const QImage &a, const QImage &b, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

TEST(WaveformRenderer, MarkerLinesTagsAndLoopLinesOnBothSurfaces)
{
    Fixture f(0);
    std::vector<MarkerRecord> markers{marker(30, u"1"_s, false), marker(50, u"Chorus"_s, true)};
    auto in = f.inputs();
    in.markers = &markers;
    in.markerCount = 2;
    in.loopStart = 400 * 10;
    in.loopEnd = 400 * 80;
    f.renderer.composeFrame(f.model, in);
    const QImage &img = f.renderer.waveBuffer();
    const QImage &ov = f.renderer.overviewFrame();
    EXPECT_EQ(px(img, 30, 50), kUnselected);
    EXPECT_EQ(px(img, 50, 50), kSelected);
    EXPECT_EQ(px(img, 10, 50), kLoop);
    EXPECT_EQ(px(img, 80, 50), kLoop);
    EXPECT_EQ(px(ov, 30, 25), kUnselected);
    EXPECT_EQ(px(ov, 50, 25), kSelected);
    EXPECT_EQ(px(ov, 10, 25), kLoop);
    EXPECT_EQ(px(ov, 80, 25), kLoop);

    // Tags right of their lines, framed in the marker's colour family; the tag lies
    // over its own line's top.
    const QRect tag1 = WaveformRenderer::tagRect(u"1"_s, 30, 100);
    const QRect tag2 = WaveformRenderer::tagRect(u"Chorus"_s, 50, 100);
    EXPECT_EQ(tag1.topLeft(), QPoint(31, 1));
    EXPECT_EQ(tag1.height(), 16);
    EXPECT_EQ(px(img, tag1.left(), 8), qRgb(0xBC, 0x65, 0x28));
    EXPECT_EQ(px(img, tag2.left(), 8), kSelected);
    EXPECT_EQ(px(img, 30, 40), kUnselected); // below the tag the line goes on

    // The overview carries the names; without names it would be plain lines.
    const QImage named = ov.copy();
    markers[0].markerName.clear();
    markers[1].markerName.clear();
    f.renderer.composeFrame(f.model, in);
    EXPECT_GT(differing(named, ov, QRect(32, 1, 20, 14)), 0);
    EXPECT_GT(differing(named, ov, QRect(52, 1, 20, 14)), 0);

    // A new window moves the lines and tags with it (the first half: column 30 → 60).
    f.model.setWindow(0, 100 * 100 / 2 - 1);
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(img, 60, 50), kUnselected);
    EXPECT_NE(px(img, 30, 50), kUnselected);
    EXPECT_EQ(px(img, WaveformRenderer::tagRect(u""_s, 60, 100).left(), 8), qRgb(0xBC, 0x65, 0x28));
}

TEST(WaveformRenderer, HoldingQHidesMarkersTagsAndLoopLines)
{
    Fixture f(0);
    auto in = f.inputs();
    f.renderer.composeFrame(f.model, in);
    const QImage bare = f.renderer.waveBuffer().copy();
    const QImage bareOverview = f.renderer.overviewFrame().copy();

    std::vector<MarkerRecord> markers{marker(30, u"Intro"_s, false), marker(60, u"Solo"_s, true)};
    in.markers = &markers;
    in.loopStart = 400 * 10;
    in.loopEnd = 400 * 80;
    in.hideMarkers = true;
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(f.renderer.waveBuffer(), bare);
    EXPECT_EQ(f.renderer.overviewFrame(), bareOverview);
}

TEST(WaveformRenderer, TagTextsAndPlaces)
{
    const struct
    {
        QString name, shown;
    } rows[] = {
        {u"1"_s, u"1"_s},
        {u"Verse two"_s, u"Verse two"_s},
        {u"1234567890"_s, u"1234567890"_s},   // 10: whole
        {u"12345678901"_s, u"1234567..."_s},  // 11: cut
        {u"Überleitung B"_s, u"Überlei..."_s}, // letters beyond ASCII count as one each
        {QString(), QString()},
    };
    for (const auto &r : rows)
        EXPECT_EQ(WaveformRenderer::tagText(r.name), r.shown) << r.name.toStdString();

    // A one-character name gets the width of "22".
    EXPECT_EQ(WaveformRenderer::tagRect(u"7"_s, 10, 400).width(), WaveformRenderer::tagRect(u"22"_s, 10, 400).width());
    // At the right edge the tag goes left of its line and ends just before it.
    const QRect right = WaveformRenderer::tagRect(u"Bridge"_s, 95, 100);
    EXPECT_EQ(right.right(), 94);
    EXPECT_LT(right.left(), 95);
}

TEST(WaveformRenderer, LastMarkerOfTheCollectionIsOnTopAndTheFileEndStaysVisible)
{
    Fixture f(0);
    auto in = f.inputs();
    std::vector<MarkerRecord> markers{marker(40, u"a"_s, false), marker(40, u"b"_s, true)};
    in.markers = &markers;
    const QRect tag = WaveformRenderer::tagRect(u"a"_s, 40, 100);
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(f.renderer.waveBuffer(), tag.left(), 8), kSelected);
    std::swap(markers[0], markers[1]);
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(f.renderer.waveBuffer(), tag.left(), 8), qRgb(0xBC, 0x65, 0x28));

    // A marker on the last byte with the window at the file's end: the last column.
    markers = {marker(0, u"end"_s, false)};
    markers[0].position = in.streamLength - 1;
    f.renderer.composeFrame(f.model, in);
    EXPECT_EQ(px(f.renderer.waveBuffer(), 99, 50), kUnselected);
    EXPECT_EQ(px(f.renderer.overviewFrame(), 99, 25), kUnselected);
}

TEST(WaveformRenderer, AnOverviewNameCoveredByLaterOnesIsNotDrawn)
{
    // Names are drawn transparently, so a name under a later one would show
    // between its letters; it is left out only when later boxes cover it whole.
    auto overviewWith = [](std::vector<MarkerRecord> markers) {
        Fixture f(0);
        auto in = f.inputs();
        in.markers = &markers;
        f.renderer.composeFrame(f.model, in);
        return f.renderer.overviewFrame().copy();
    };
    const QImage wideAlone = overviewWith({marker(20, u"Chorus"_s, false)});
    EXPECT_EQ(overviewWith({marker(20, u"1"_s, false), marker(20, u"Chorus"_s, false)}), wideAlone);
    const QImage narrowAlone = overviewWith({marker(20, u"1"_s, false)});
    const QImage both = overviewWith({marker(20, u"Chorus"_s, false), marker(20, u"1"_s, false)});
    EXPECT_NE(both, narrowAlone);
    EXPECT_EQ(differing(both, wideAlone, QRect(30, 1, 40, 14)), 0); // beyond "1": all "Chorus"
}

namespace {

// The marker layers drawn the plain way: every line in order, every tag and name
// that later ones do not cover completely, painted back to front.
struct PlainMarkerLayers
{
    QImage lines, tags, overview;

    PlainMarkerLayers(const WaveformViewModel &model, const std::vector<MarkerRecord> &markers, int w, int h,
                      qreal dpr)
    {
        auto image = [dpr](int width, int height) {
            // Device sizes round to even, as the renderer's do.
            QImage i(QSize(int(std::nearbyint(width * dpr)), int(std::nearbyint(height * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
            i.setDevicePixelRatio(dpr);
            i.fill(Qt::transparent);
            return i;
        };
        lines = image(w, h);
        tags = image(w, WaveformRenderer::kTagHeight + 2);
        overview = image(w, WaveformRenderer::kOverviewHeight);
        auto overviewColumn = [&](const MarkerRecord &m) { return std::min(model.overviewColumn(m.position), w - 1); };
        for (const MarkerRecord &m : markers) {
            const QColor colour = m.selected ? QColor(0x00, 0x80, 0xFF) : QColor(0xFF, 0xB8, 0x71);
            const int c = WaveformRenderer::lineColumn(model, m.position);
            if (c >= 0 && c < w)
                PositionLine::draw(lines, c, colour, false);
            if (overviewColumn(m) >= 0)
                PositionLine::draw(overview, overviewColumn(m), colour, true);
        }
        auto seen = [&](auto boxOf) {
            std::vector<bool> covered(std::size_t(w), false), shown(markers.size(), false);
            for (std::size_t i = markers.size(); i-- > 0;) {
                const QRect box = boxOf(markers[i]);
                for (int x = std::max(0, box.left()); !box.isNull() && x <= std::min(w - 1, box.right()); ++x) {
                    shown[i] = shown[i] || !covered[std::size_t(x)];
                    covered[std::size_t(x)] = true;
                }
            }
            return shown;
        };
        const QFontMetrics fm(WaveformRenderer::lineFont());
        auto nameOf = [](const MarkerRecord &m) {
            return m.markerName.size() > 15 ? m.markerName.left(12) + u"..."_s : m.markerName;
        };
        auto nameLeft = [&](const MarkerRecord &m) {
            const int c = overviewColumn(m), tw = fm.horizontalAdvance(nameOf(m));
            return c + tw >= w ? c - tw - 3 : c + 2;
        };
        const auto names = seen([&](const MarkerRecord &m) {
            if (overviewColumn(m) < 0 || m.markerName.isEmpty())
                return QRect();
            return QRect(nameLeft(m), 1, fm.horizontalAdvance(nameOf(m)) + 1, fm.height() + 1);
        });
        QPainter p(&overview);
        p.setFont(WaveformRenderer::lineFont());
        for (std::size_t i = 0; i < markers.size(); ++i) {
            if (!names[i])
                continue;
            p.setPen(Qt::black);
            p.drawText(QPoint(nameLeft(markers[i]) + 1, 2 + fm.ascent()), nameOf(markers[i]));
            p.setPen(QColor(0xFF, 0xB8, 0x71));
            p.drawText(QPoint(nameLeft(markers[i]), 1 + fm.ascent()), nameOf(markers[i]));
        }
        auto tagOf = [&](const MarkerRecord &m) {
            const int c = WaveformRenderer::lineColumn(model, m.position);
            return c >= 0 && c < w ? WaveformRenderer::tagRect(m.markerName, c, w) : QRect();
        };
        const auto shownTags = seen(tagOf);
        QPainter t(&tags);
        for (std::size_t i = 0; i < markers.size(); ++i)
            if (shownTags[i])
                MarkerTags::drawMarkerLabel(t, markers[i], tagOf(markers[i]));
    }
};

} // namespace

TEST(WaveformRenderer, MarkerLayersKeptBetweenChangesEqualDrawingThemAgain)
{
    // Many overlapping markers, edited one at a time as the mouse and keys do;
    // after each edit the kept layers must equal the plain drawing, pixel for
    // pixel, at whole and fractional ratios.
    const QString names[] = {u"1"_s, u"7"_s, u"12"_s, u"Chorus"_s, u"Verse two"_s, u"Überleitung B"_s,
                             u"A very long marker name"_s, u"日本語"_s, u""_s, u"fj!Wy"_s};
    // The narrow views cut tags off at their edges.
    const std::pair<int, qreal> views[] = {{240, 1.0}, {240, 1.25}, {240, 1.5}, {240, 2.0}, {70, 1.0}, {70, 2.0}};
    for (const auto &[w, dpr] : views) {
        SCOPED_TRACE(testing::Message() << "width " << w << " ratio " << dpr);
        const int h = 60;
        WaveformViewModel model;
        model.setFile(w * 100, 2);
        model.setWidth(w, qRound(w * dpr));
        const std::int64_t length = model.streamBytes();
        std::mt19937 random(3);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto position = [&] { return pick(5) == 0 ? length - 1 : std::int64_t(pick(int(length / 4))) * 4; };
        std::vector<MarkerRecord> markers;
        for (int i = 0; i < 120; ++i) {
            MarkerRecord m;
            m.position = position();
            m.markerName = names[pick(10)];
            m.selected = pick(3) == 0;
            markers.push_back(m);
        }
        MarkerLayers layers;
        for (int step = 0; step < 40; ++step) {
            const std::size_t i = std::size_t(pick(int(markers.size())));
            switch (pick(6)) {
            case 0: // dragged
                markers[i].position = position();
                break;
            case 1: // renamed
                markers[i].markerName = names[pick(10)];
                break;
            case 2: // clicked: selected alone, brought to the front
                for (auto &m : markers)
                    m.selected = false;
                markers[i].selected = true;
                std::rotate(markers.begin() + std::ptrdiff_t(i), markers.begin() + std::ptrdiff_t(i) + 1, markers.end());
                break;
            case 3: // deleted, or one more added
                if (pick(2) == 0)
                    markers.erase(markers.begin() + std::ptrdiff_t(i));
                else
                    markers.push_back(MarkerRecord{true, names[pick(10)], position(), false, false});
                break;
            case 4: // zoomed
                model.setWindow(pick(w * 50), w * 50 + pick(w * 50));
                break;
            case 5: // all selected or none
                for (auto &m : markers)
                    m.selected = pick(2) == 0;
                break;
            }
            SCOPED_TRACE(testing::Message() << "step " << step);
            layers.update(model, markers, w, h, dpr);
            const PlainMarkerLayers plain(model, markers, w, h, dpr);
            QImage lines = plain.lines.copy();
            lines.fill(Qt::transparent);
            layers.drawLines(lines);
            ASSERT_EQ(lines, plain.lines);
            ASSERT_EQ(layers.tags(), plain.tags);
            ASSERT_EQ(layers.overview(), plain.overview);
        }
    }
}
