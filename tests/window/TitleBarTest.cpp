#include "PaintCounter.h"
#include "app/MainWindow.h"
#include "audio/engine/TempoStream.h"
#include "waveform/widgets/TitleBar.h"
#include "ui/Theme.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

TEST(TitleBar, PausedWordBlinksNineOfSeventeenTicks)
{
    TitleBar bar;
    bar.resize(600, TitleBar::kHeight);
    TitleBar::Content paused{TitleBar::State::Paused, u"a.mp3"_s, u"3:00.000"_s, u"1:00.000"_s};
    bar.restartBlink();
    int shown = 0;
    for (int tick = 0; tick < 17 * 4; ++tick) {
        bar.tick(paused);
        shown += bar.pausedWordShown();
    }
    EXPECT_EQ(shown, 9 * 4);
    bar.tick({TitleBar::State::Playing, u"a.mp3"_s, u"3:00.000"_s, u"1:00.000"_s});
    EXPECT_FALSE(bar.pausedWordShown());
}

TEST(TitleBar, FileNameStaysInPlaceWhilePausedWordBlinks)
{
    TitleBar bar;
    bar.resize(600, TitleBar::kHeight);
    TitleBar::Content content{TitleBar::State::Paused, u"song.mp3"_s, u"3:00.000"_s, u"1:00.000"_s};
    // The picture right of the state word is the same whether the word shows or not.
    bar.restartBlink();
    bar.tick(content); // counter 30: word shown
    const QImage shown = bar.picture().copy(90, 0, 400, TitleBar::kHeight);
    for (int i = 0; i < 8; ++i)
        bar.tick(content); // counter 270: hidden
    ASSERT_FALSE(bar.pausedWordShown());
    const QImage hidden = bar.picture().copy(90, 0, 400, TitleBar::kHeight);
    EXPECT_EQ(shown, hidden);
    EXPECT_NE(bar.picture().copy(0, 0, 80, TitleBar::kHeight), shown.copy(0, 0, 80, TitleBar::kHeight));
}

// A long name gives way, in its middle: the length and the orange position
// always show.
TEST(TitleBar, LongNameLeavesRoomForLengthAndPosition)
{
    const auto accentColumns = [](const QString &name) {
        TitleBar bar;
        bar.resize(1074, TitleBar::kHeight);
        bar.tick({TitleBar::State::Playing, name, u"3:00.000"_s, u"1:00.000"_s});
        const QImage picture = bar.picture().convertToFormat(QImage::Format_RGB32);
        int columns = 0;
        for (int x = 0; x < picture.width(); ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                if (QColor(picture.pixel(x, y)) == theme::kAccent) {
                    ++columns;
                    break;
                }
            }
        }
        return columns;
    };
    const int shortName = accentColumns(u"song.mp3"_s);
    ASSERT_GT(shortName, 5);
    EXPECT_EQ(accentColumns(QString(200, u'n') + u".mp3"_s), shortName);
}

// A tick that changes nothing in the picture draws and repaints nothing: the
// bar is ticked 33 times a second, paused or stopped as much as playing.
TEST(TitleBar, RepaintsOnlyTicksThatChangeThePicture)
{
    TitleBar bar;
    bar.resize(600, TitleBar::kHeight);
    bar.show();
    test::PaintCounter paints;
    bar.installEventFilter(&paints);
    TitleBar::Content content{TitleBar::State::Stopped, u"a.mp3"_s, u"3:00.000"_s, u"0:00.000"_s};
    bar.tick(content);
    EXPECT_EQ(paints.paintsAfterEvents(), 1);
    const QImage stopped = bar.picture().copy();
    for (int i = 0; i < 3; ++i)
        bar.tick(content);
    EXPECT_EQ(paints.paintsAfterEvents(), 0) << "stopped: nothing changes";

    content.positionText = u"0:00.030"_s;
    bar.tick(content);
    EXPECT_EQ(paints.paintsAfterEvents(), 1) << "the position moved";
    EXPECT_NE(bar.picture(), stopped);

    // Paused, one blink cycle: a repaint as the word appears with the new state,
    // as it goes and as it comes back, none between.
    content.state = TitleBar::State::Paused;
    bar.restartBlink();
    int repaints = 0;
    for (int tick = 0; tick < 17; ++tick) {
        bar.tick(content);
        repaints += paints.paintsAfterEvents();
    }
    EXPECT_EQ(repaints, 3);
}

// Frame after frame the picture is what a bar drawing that content afresh shows:
// nothing of an earlier position, name or state is left behind.
TEST(TitleBar, EachPictureIsTheContentsOwn)
{
    using State = TitleBar::State;
    const TitleBar::Content frames[] = {
        {State::Playing, u"song.mp3"_s, u"3:00.000"_s, u"0:00.000"_s},
        {State::Playing, u"song.mp3"_s, u"3:00.000"_s, u"0:01.111"_s},
        {State::Playing, u"song.mp3"_s, u"3:00.000"_s, u"0:08.888"_s}, // wider than the length
        {State::Playing, u"song.mp3"_s, u"3:00.000"_s, u"1:00.030"_s},
        {State::Stalled, u"song.mp3"_s, u"3:00.000"_s, u"1:00.030"_s},
        {State::Playing, QString(200, u'n') + u".mp3"_s, u"3:00.000"_s, u"0:00.000"_s},
        {State::Playing, QString(200, u'n') + u".mp3"_s, u"3:00.000"_s, u"0:44.444"_s},
        {State::Stopped, u"other.ogg"_s, u"12:00.000"_s, u"0:00.000"_s},
        {State::NoFile, {}, {}, {}},
        {State::Playing, u"other.ogg"_s, u"12:00.000"_s, u"11:59.999"_s},
    };
    TitleBar bar;
    bar.resize(700, TitleBar::kHeight);
    for (const TitleBar::Content &content : frames) {
        bar.tick(content);
        TitleBar fresh;
        fresh.resize(700, TitleBar::kHeight);
        fresh.tick(content);
        ASSERT_EQ(bar.picture(), fresh.picture()) << content.positionText.toStdString();
    }
}

// A MIDI file waits for its sound while the soundfont loads: the bar says
// "Loading:" then, and "Stalled:" only for other files.
TEST(TitleBar, MidiFileWaitingForItsSoundIsLoadingNotStalled)
{
    using A = audio::ActiveState;
    using State = TitleBar::State;
    const struct
    {
        A stream;
        bool midi;
        State shown;
    } cases[] = {
        {A::Stalled, true, State::Loading}, {A::Stalled, false, State::Stalled},
        {A::Playing, true, State::Playing}, {A::Paused, true, State::Paused},
        {A::Stopped, true, State::Stopped},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titleStateOf(c.stream, c.midi), c.shown) << int(c.stream) << " midi " << c.midi;

    // Drawn as a word of its own, where the others stand.
    const auto picture = [](State state) {
        TitleBar bar;
        bar.resize(600, TitleBar::kHeight);
        bar.tick({state, u"song.mid"_s, u"3:00.000"_s, u"0:00.000"_s});
        return bar.picture().copy(0, 0, 70, TitleBar::kHeight);
    };
    EXPECT_NE(picture(State::Loading), picture(State::Stalled));
    EXPECT_NE(picture(State::Loading), picture(State::Playing));
}
