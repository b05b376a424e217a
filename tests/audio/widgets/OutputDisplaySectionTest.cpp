// The level meters and the spectrum / oscilloscope area as drawn, over a stream
// whose output the test pulls itself; and where the window puts them.
#include "PaintCounter.h"
#include "Signals.h"
#include "WaveTestSupport.h"

#include "app/MainWindow.h"
#include "app/PlayerSection.h"
#include "audio/Player.h"
#include "audio/SpectrumBars.h"
#include "audio/engine/AudioEngine.h"
#include "audio/widgets/OutputDisplayPainter.h"
#include "audio/widgets/OutputDisplaySection.h"
#include "audio/widgets/OutputDisplayView.h"

#include <QHelpEvent>
#include <QLayout>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <array>

using namespace loopdeck;
using namespace loopdeck::audio;
using namespace Qt::StringLiterals;

namespace {

// Collects the status tips that reach a widget (what the hints window is told).
class StatusTips : public QObject
{
public:
    QStringList seen;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StatusTip)
            seen.append(static_cast<QStatusTipEvent *>(event)->tip());
        return false;
    }
};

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
    EXPECT_EQ(painter.drawSpectrum(bars), QRect(0, 0, 242, 48)) << "the first frame changes the whole area";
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

    // Only what moved goes to the screen: from its highest mark, old or new, down.
    EXPECT_TRUE(painter.drawSpectrum(bars).isEmpty()) << "nothing moved";
    bars.update(bins.data()); // bar 3 at 5, peak at 15; bar 120's peak mark gone
    const QImage before = painter.frame().copy();
    const QRect changed = painter.drawSpectrum(bars);
    EXPECT_EQ(changed, QRect(6, 48 - 16, 240 - 6 + 1, 16));
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 242; ++x) {
            if (painter.frame().pixel(x, y) != before.pixel(x, y)) {
                ASSERT_TRUE(changed.contains(x, y)) << x << ", " << y;
            }
        }
    }

    // Frame after frame, and after a trace, the frame is what a fresh painter draws
    // from the same bars: nothing of an earlier frame is left behind.
    ScopeTrace trace;
    std::vector<std::int16_t> wave(1024);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = std::int16_t(i % 64 < 32 ? 9000 : -9000);
    trace.update(wave.data(), 512, 2);
    for (int frame = 0; frame < 30; ++frame) {
        bins = {};
        if (frame < 3 || frame == 12) {
            for (int i = 0; i < 40; ++i)
                bins[std::size_t(5 + (i * 7 + frame * 3) % 129)] = 0.002f * float((i * 13 + frame) % 30);
        }
        bars.update(bins.data());
        if (frame == 15)
            painter.drawScope(trace);
        painter.drawSpectrum(bars);
        OutputDisplayPainter fresh(242, 48);
        fresh.drawSpectrum(bars);
        ASSERT_EQ(painter.frame(), fresh.frame()) << "frame " << frame;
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
    TempoStream stream(audio::test::memory(audio::test::sine(1000, 44100, 2, 1.0, 0.2), 44100, 2), engine.get());
    OutputDisplaySection section([&] { return &stream; }, OutputDisplay::Drive::Manual);
    section.show();
    OutputDisplayView *view = section.view();
    EXPECT_EQ(view->areaRect().size(), QSize(242, 48));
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
    EXPECT_NEAR(view->level(0), 6553, 50);
    EXPECT_EQ(view->level(1), view->level(0));

    QTest::mouseClick(view, Qt::LeftButton, {}, view->meterRect(0).center());
    EXPECT_EQ(section.display().mode(), OutputDisplay::Mode::Spectrum) << "a click on a meter switches nothing";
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
    EXPECT_EQ(view->level(0), 0);
    EXPECT_EQ(view->level(1), 0);
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(section.display().mode(), OutputDisplay::Mode::Spectrum) << "a click switches also while hidden";
}

// A window that repaints on a beat anyway takes the display's frames along:
// while beats come a frame waits for the next one; when they stop, or the
// area stops playing, frames go to the screen at once again.
TEST(OutputDisplaySection, FramesWaitForTheWindowsBeat)
{
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    o.clock = AudioEngine::Clock::Manual;
    auto engine = AudioEngine::create(o);
    TempoStream stream(audio::test::memory(audio::test::sine(1000, 44100, 2, 1.0, 0.5), 44100, 2), engine.get());
    OutputDisplaySection section([&] { return &stream; }, OutputDisplay::Drive::Manual);
    section.display().toggleMode(); // the trace of a sine moves from frame to frame
    section.show();
    OutputDisplayView *view = section.view();
    loopdeck::test::PaintCounter paints;
    view->installEventFilter(&paints);
    stream.play(false);
    float buffer[128];
    // A tick's worth of new output, a frame, and the event loop's turn.
    auto frame = [&] {
        for (int i = 0; i < 23; ++i) {
            engine->feedOnce();
            engine->pullOutput(buffer, 64);
        }
        section.display().tick();
    };
    frame();
    paints.paintsAfterEvents();

    frame();
    EXPECT_TRUE(view->waiting().isEmpty()) << "no beat yet: at once";
    EXPECT_EQ(paints.paintsAfterEvents(), 1);

    view->beat();
    frame();
    const QRegion waiting = view->waiting();
    EXPECT_TRUE(waiting.intersects(view->areaRect()));
    EXPECT_EQ(paints.paintsAfterEvents(), 0) << "the frame waits for the beat";
    view->beat();
    EXPECT_TRUE(view->waiting().isEmpty());
    EXPECT_EQ(paints.paintsAfterEvents(), 1);
    EXPECT_TRUE(paints.covered.contains(waiting.boundingRect()));

    frame();
    EXPECT_FALSE(view->waiting().isEmpty());
    frame(); // no beat came between the two frames: the window stopped beating
    EXPECT_TRUE(view->waiting().isEmpty());
    EXPECT_EQ(paints.paintsAfterEvents(), 1);

    view->beat();
    frame();
    EXPECT_FALSE(view->waiting().isEmpty());
    stream.pause();
    section.display().tick();
    EXPECT_TRUE(view->waiting().isEmpty()) << "paused: the background and the meters at 0 go at once";
    EXPECT_EQ(paints.paintsAfterEvents(), 1);
    EXPECT_TRUE(paints.covered.contains(view->areaRect()));
    EXPECT_TRUE(paints.covered.contains(view->meterRect(0)));
}

// The playing window's refresh is the beat: a frame drawn after it waits for the
// next refresh, and goes along with it.
TEST(OutputDisplaySection, ThePlayingWindowsRefreshIsTheBeat)
{
    QTemporaryDir dir;
    CommandLine cl;
    cl.nullAudio = true;
    cl.dataDir = dir.path();
    cl.target = loopdeck::test::writeWav(dir.filePath(u"tone.wav"_s), 44100, 2, 44100 * 5,
                               [](std::int64_t frame, int) { return std::int16_t(frame % 100 < 50 ? 8000 : -8000); });
    MainWindow window(DataFolder(dir.path()), cl);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.player()->isPlaying(); }, 5000));
    OutputDisplaySection *section = window.outputDisplay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->display().isShown(); }, 2000));

    window.refreshTick();
    section->display().toggleMode(); // the whole area changes
    section->display().tick();
    EXPECT_TRUE(section->view()->waiting().contains(section->view()->areaRect()));
    window.refreshTick();
    EXPECT_TRUE(section->view()->waiting().isEmpty());
}

// The meters and the area, one widget, each tell their own hint: in the tool
// tip and, as the mouse moves over them, to the hints window (a status tip).
TEST(OutputDisplaySection, EachPartTellsItsOwnHint)
{
    OutputDisplaySection section([] { return nullptr; }, OutputDisplay::Drive::Manual);
    StatusTips tips;
    section.installEventFilter(&tips);
    section.show();
    OutputDisplayView *view = section.view();
    const struct { QPoint at; const char *hint; } parts[] = {
        {view->meterRect(0).center(), "Output level, left"},
        {view->areaRect().center(), "Spectrum or oscilloscope"},
        {view->meterRect(1).center(), "Output level, right"},
    };
    for (const auto &part : parts) {
        QTest::mouseMove(view, part.at);
        ASSERT_FALSE(tips.seen.isEmpty()) << part.hint;
        EXPECT_TRUE(tips.seen.last().startsWith(QString::fromUtf8(part.hint))) << tips.seen.last().toStdString();
        QHelpEvent help(QEvent::ToolTip, part.at, view->mapToGlobal(part.at));
        QCoreApplication::sendEvent(view, &help);
        EXPECT_TRUE(QToolTip::text().startsWith(QString::fromUtf8(part.hint))) << QToolTip::text().toStdString();
    }
    QToolTip::hideText();
}

// Hidden (or in a minimised window) the display is not watched: ticks read and
// draw nothing until it shows again.
TEST(OutputDisplaySection, HiddenOrMinimisedDisplayIsNotWatched)
{
    OutputDisplaySection section([] { return nullptr; }, OutputDisplay::Drive::Manual);
    section.show();
    EXPECT_TRUE(section.display().isWatched());
    section.hide();
    EXPECT_FALSE(section.display().isWatched());
    section.show();
    EXPECT_TRUE(section.display().isWatched());
    section.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(section.display().isWatched(), !section.isMinimized());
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
    // The row fits the window at its designed width: no tool is squeezed over its
    // neighbour or cut off at the edge.
    EXPECT_EQ(window.width(), 1074);
    EXPECT_LE(window.playerSection()->layout()->minimumSize().width(), window.playerSection()->width());
    QList<QWidget *> tools;
    for (QWidget *w : window.playerSection()->findChildren<QWidget *>())
        if (w->isVisible() && w->children().isEmpty() && !w->inherits("QMenu"))
            tools.append(w);
    ASSERT_GT(tools.size(), 40);

    const QRect row = window.playerSection()->rect();
    for (int i = 0; i < tools.size(); ++i) {
        const QRect a(tools[i]->mapTo(window.playerSection(), QPoint(0, 0)), tools[i]->size());
        ASSERT_TRUE(row.contains(a)) << tools[i]->metaObject()->className() << " at " << a.x() << ", " << a.y();
        for (int j = i + 1; j < tools.size(); ++j) {
            const QRect b(tools[j]->mapTo(window.playerSection(), QPoint(0, 0)), tools[j]->size());
            ASSERT_FALSE(a.intersects(b)) << tools[i]->metaObject()->className() << " over "
                                          << tools[j]->metaObject()->className() << " at " << b.x();
        }
    }
    EXPECT_GE(section->view()->mapTo(window.playerSection(), QPoint(0, 0)).y(), 0);
    EXPECT_LE(section->view()->mapTo(window.playerSection(), QPoint(0, 48)).y(), PlayerSection::kHeight);
}
