// The level meters and the spectrum / oscilloscope area as drawn, over a stream
// whose output the test pulls itself; and where the window puts them.
#include "Signals.h"

#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "audio/SpectrumBars.h"
#include "audio/engine/AudioEngine.h"
#include "audio/widgets/LevelMeter.h"
#include "audio/widgets/OutputDisplayPainter.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "audio/widgets/OutputDisplayView.h"

#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

using namespace loopdeck;
using namespace loopdeck::audio;

namespace {

int inkPixels(const QImage &image, int x)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(x, y) == OutputDisplayPainter::kInk.rgb();
    return n;
}

} // namespace

// Bar i is column 2i, filled from the bottom to its height, with its peak mark
// on the row at the peak's height; the odd columns stay background, and bars
// past the area's width are cut off.
TEST(OutputDisplayPainter, DrawsBarsAndPeakMarks)
{
    OutputDisplayPainter painter(242, 48);
    SpectrumBars bars(48);
    std::array<float, 256> bins{};
    bins[5 + 3] = 0.0405f;   // bar 3: 20 pixels
    bins[5 + 120] = 0.0105f; // bar 120, the last one inside: 5 pixels
    bins[5 + 128] = 0.05f;   // bar 128, cut off
    bars.update(bins.data());
    bins = {};
    for (int i = 0; i < 4; ++i)
        bars.update(bins.data()); // bar 3 at 8, its peak at 16
    painter.drawSpectrum(bars);
    const QImage &f = painter.frame();
    EXPECT_EQ(inkPixels(f, 6), 8 + 1);
    EXPECT_EQ(f.pixel(6, 48 - 16), OutputDisplayPainter::kInk.rgb()) << "the peak mark";
    EXPECT_EQ(f.pixel(6, 48 - 8), OutputDisplayPainter::kInk.rgb()) << "the bar's top";
    EXPECT_NE(f.pixel(6, 48 - 9), OutputDisplayPainter::kInk.rgb());
    EXPECT_EQ(inkPixels(f, 7), 0);
    EXPECT_EQ(inkPixels(f, 240), 1) << "bar 120: only its peak mark, 1 pixel up";
    for (int x = 0; x < f.width(); ++x) {
        if (x != 6 && x != 240) {
            ASSERT_EQ(f.pixelColor(x, 30), painter.background().pixelColor(x, 30)) << x;
        }
    }
}

// The trace is one connected line through the points around the centre row;
// points beyond the area are cut off.
TEST(OutputDisplayPainter, DrawsTheTraceAroundTheCentre)
{
    OutputDisplayPainter painter(242, 48);
    ScopeTrace flat;
    std::vector<std::int16_t> silence(1024);
    flat.update(silence.data(), 512, 2);
    painter.drawScope(flat);
    for (int x = 0; x < 242; ++x) {
        ASSERT_EQ(painter.frame().pixel(x, 24), OutputDisplayPainter::kInk.rgb()) << x;
        ASSERT_EQ(inkPixels(painter.frame(), x), 1) << x;
    }

    ScopeTrace outside;
    std::vector<std::int16_t> full(1024, 32767);
    outside.update(full.data(), 512, 2); // 74 pixels down: below the area
    painter.drawScope(outside);
    for (int x = 0; x < 242; ++x)
        ASSERT_EQ(inkPixels(painter.frame(), x), 0) << x;
}

// While the stream plays the area shows the display's frames and the meters its
// levels; a click switches the mode; paused, the background picture shows and
// both meters read 0.
TEST(OutputDisplaySection, ShowsFramesWhilePlayingAndTheBackgroundOtherwise)
{
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    o.clock = AudioEngine::Clock::Manual;
    auto engine = AudioEngine::create(o);
    TempoStream stream(test::memory(test::sine(1000, 44100, 2, 1.0, 0.2), 44100, 2), engine.get());
    OutputDisplaySection section([&] { return &stream; }, OutputDisplay::Drive::Manual);
    section.show();
    OutputDisplayView *view = section.view();
    EXPECT_EQ(view->size(), QSize(242, 48));
    EXPECT_EQ(view->picture(), OutputDisplayPainter::makeBackground(242, 48));

    stream.play(false);
    float buffer[128];
    for (int i = 0; i < 100; ++i) {
        engine->feedOnce();
        engine->pullOutput(buffer, 64);
    }
    section.display().tick();
    EXPECT_NE(view->picture(), OutputDisplayPainter::makeBackground(242, 48));
    EXPECT_GT(inkPixels(view->picture(), 2 * (12 - 5)), 20) << "1 kHz is near bin 12";
    EXPECT_NEAR(section.leftMeter()->level(), 6553, 50);
    EXPECT_EQ(section.rightMeter()->level(), section.leftMeter()->level());

    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(section.display().mode(), OutputDisplay::Mode::Scope);
    section.display().tick();
    int traced = 0;
    for (int x = 0; x < 242; ++x)
        traced += inkPixels(view->picture(), x) > 0;
    EXPECT_EQ(traced, 242) << "the trace crosses the whole area";

    stream.pause();
    section.display().tick();
    EXPECT_EQ(view->picture(), OutputDisplayPainter::makeBackground(242, 48));
    EXPECT_EQ(section.leftMeter()->level(), 0);
    EXPECT_EQ(section.rightMeter()->level(), 0);
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(section.display().mode(), OutputDisplay::Mode::Spectrum) << "a click switches also while hidden";
}

// The window puts the display in the player section, beside the transport,
// with its timer running, and is wide enough for that row.
TEST(OutputDisplaySection, SitsBesideTheTransportInTheWindow)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    cl.dataDir = dir.path();
    MainWindow window(DataFolder(dir.path()), cl);
    window.show();
    OutputDisplaySection *section = window.outputDisplay();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(window.playerSection()->isAncestorOf(section));
    EXPECT_TRUE(section->display().isTicking());
    const QPoint stop = window.playerSection()->stopButton()->mapTo(&window, QPoint(0, 0));
    const QPoint area = section->mapTo(&window, QPoint(0, 0));
    EXPECT_GT(area.x(), stop.x());
    EXPECT_TRUE(section->view()->isVisible());
    // The row fits the window: no tool is squeezed over its neighbour.
    EXPECT_LE(window.playerSection()->layout()->minimumSize().width(), window.playerSection()->width());
    EXPECT_GE(section->view()->mapTo(window.playerSection(), QPoint(0, 0)).y(), 0);
    EXPECT_LE(section->view()->mapTo(window.playerSection(), QPoint(0, 48)).y(), PlayerSection::kHeight);
}
