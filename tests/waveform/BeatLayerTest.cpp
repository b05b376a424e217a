// The beat grid over the waveform: which lines a zoom shows, and that the
// markers stay as they are over it.

#include "waveform/WaveformViewModel.h"
#include "waveform/widgets/BeatLayer.h"
#include "waveform/widgets/WaveformRenderer.h"

#include <gtest/gtest.h>

using namespace loopdeck;

namespace {

QRgb px(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// Beats every `apart` frames from frame 0, bars of four.
beats::BeatGrid gridEvery(std::int64_t apart, std::int64_t frames)
{
    beats::BeatGrid g;
    g.sampleRate = 44100;
    g.lengthFrames = frames;
    for (std::int64_t f = 0, i = 0; f < frames; f += apart, ++i)
        g.beats.push_back({f, int(i / 4) + 1, int(i % 4) + 1});
    g.bpm = 60.0 * 44100 / double(apart);
    return g;
}

// A stereo file of 100 frames per column on a 100 × 100 view, silent.
struct Fixture
{
    WaveformViewModel model;
    WaveformRenderer renderer;

    Fixture()
    {
        model.setFile(100 * 100, 2);
        renderer.setSize(100, 100, 1.0);
        model.setWidth(100, renderer.renderColumns());
    }
    const QImage &compose(const beats::BeatGrid *grid, const std::vector<MarkerRecord> *markers = nullptr)
    {
        WaveformRenderer::FrameInputs in;
        in.streamLength = model.streamBytes();
        in.rate = 44100;
        in.channels = 2;
        in.playPosition = in.streamLength;
        in.loopEnd = in.streamLength - 1;
        in.grid = grid;
        in.markers = markers;
        in.markerCount = markers ? int(markers->size()) : 0;
        renderer.composeFrame(model, in);
        return renderer.waveBuffer();
    }
};

} // namespace

TEST(BeatLayer, ThinsOutToBarsThenEveryFourthBar)
{
    using D = BeatLayer::Density;
    const struct
    {
        double beatPixels;
        int beatsPerBar;
        int labelPixels;
        D density;
    } cases[] = {
        {20.0, 4, 20, {true, 1, 1}},   // every beat, every bar numbered
        {8.0, 4, 40, {true, 1, 4}},    // every beat; numbers on every 4th bar
        {4.0, 4, 10, {false, 1, 1}},   // bars only
        {1.0, 4, 20, {false, 4, 16}},  // every 4th bar
        {0.1, 4, 20, {false, 16, 64}}, // further out, every 16th
        {1.0, 3, 4, {false, 4, 4}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BeatLayer::densityFor(c.beatPixels, c.beatsPerBar, c.labelPixels), c.density) << c.beatPixels;
}

TEST(BeatLayer, BeatAndBarLinesUnderTheMarkersAndOutOfTheTagStrip)
{
    Fixture f;
    const QImage plain = f.compose(nullptr).copy();
    // A beat every 10 columns, a bar every 40.
    const beats::BeatGrid grid = gridEvery(1000, 100 * 100);
    const QImage &img = f.compose(&grid);
    const int y = 60;
    EXPECT_EQ(px(img, 45, y), px(plain, 45, y)); // between beats: nothing
    EXPECT_NE(px(img, 20, y), px(plain, 20, y)); // a beat
    EXPECT_NE(px(img, 40, y), px(plain, 40, y)); // a bar start, brighter than a beat
    EXPECT_GT(qGray(px(img, 40, y)), qGray(px(img, 20, y)));
    EXPECT_EQ(px(img, 40, 5), px(plain, 5, 5)); // the tag strip stays the markers'

    // A marker on a bar line looks as it does without the grid.
    std::vector<MarkerRecord> markers{{false, QStringLiteral("1"), 4000 * 4, false, false}};
    const QImage markedPlain = f.compose(nullptr, &markers).copy();
    const QImage &marked = f.compose(&grid, &markers);
    for (int row : {20, 40, 60, 90})
        EXPECT_EQ(px(marked, 40, row), px(markedPlain, 40, row)) << row;
    EXPECT_EQ(marked.copy(0, 0, 100, 32), markedPlain.copy(0, 0, 100, 32));

    // Zoomed out (two beats a column): only every 4th bar is drawn.
    const beats::BeatGrid dense = gridEvery(50, 100 * 100);
    const QImage &out = f.compose(&dense);
    EXPECT_NE(px(out, 8, y), px(plain, 8, y));  // bar 5
    EXPECT_EQ(px(out, 2, y), px(plain, 2, y));  // bar 2
    EXPECT_EQ(px(out, 5, y), px(plain, 5, y));  // a beat
}
