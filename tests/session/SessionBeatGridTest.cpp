// The grid of the open file, found by the session on its own after an open,
// with no window: a steady beat gives a grid, silence none, and a file closed
// or replaced while its grid is being found leaves nothing behind.

#include "session/Session.h"

#include "audio/Player.h"
#include "audio/engine/AudioEngine.h"
#include "beats/BeatCache.h"
#include "beats/GridCorrections.h"
#include "beats/GridText.h"
#include "session/BeatGridControl.h"
#include "session/BeatLoops.h"
#include "markers/MarkerDocument.h"

#include "WaveTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Click spacings are given in frames and read at this rate: kRate / 2 is 22050 frames, half a
// second, so 120 beats a minute.
constexpr int kRate = 44100;

// Each test gets a new session over its own temporary data folder, so caches and stored
// corrections pass between opens within a test but not between tests.
class SessionBeatGridTest : public testing::Test
{
protected:
    void SetUp() override
    {
        audio::AudioEngine::Options o;
        o.output = audio::AudioEngine::Output::Null;
        o.clock = audio::AudioEngine::Clock::Manual;
        auto engine = audio::AudioEngine::create(o);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // session.
        ASSERT_TRUE(engine);
        data = DataFolder(dir.filePath(u"data/"_s));
        ASSERT_TRUE(data.create());
        session = std::make_unique<Session>(std::move(engine), data);
    }

    // Waits until the grid of the open file is found (or failed).
    bool gridSettled() const
    {
        // Waiting runs the event loop, which lets results reach the session. Any state other than
        // Analysing ends the wait, a failure included, so callers still check the state or the
        // grid afterwards. It relies on open() having set Analysing before it returns.
        return QTest::qWaitFor([this] { return session->beats().state() != BeatGridControl::State::Analysing; },
                               60000);
    }

    QString cachePathOf(const QString &path) const
    {
        // The path depends on the stream length of the file open in the player, so ask for it
        // while `path` is that file.
        return beats::beatcache::pathFor(data.cacheFolder(), path, session->player().streamLength());
    }

    // Declared first and so destroyed last: the session is gone before its folder is removed.
    QTemporaryDir dir;
    DataFolder data;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(SessionBeatGridTest, SteadyClicksGiveAGridAndSilenceNone)
{
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, kRate / 2); // 120 BPM
    const QString silence = test::writeWav(dir.filePath(u"silence.wav"_s), kRate, 1, std::int64_t(kRate) * 20,
                                           [](std::int64_t, int) { return std::int16_t(0); });
    // Attached before the first open, otherwise the change to Analysing would be missed in the
    // count below.
    QSignalSpy changed(session.get(), &Session::beatGridChanged);

    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    EXPECT_EQ(session->beats().state(), BeatGridControl::State::Analysing);
    EXPECT_FALSE(session->beatGrid().hasBeats());
    ASSERT_TRUE(gridSettled());
    ASSERT_EQ(session->beats().state(), BeatGridControl::State::Ready);
    ASSERT_TRUE(session->beatGrid().hasBeats());
    EXPECT_NEAR(session->beatGrid().bpm, 120.0, 0.5);
    EXPECT_GE(changed.count(), 2); // analysing, then ready
    // Kept for the next open, which then finds it without analysing.
    EXPECT_TRUE(QFileInfo::exists(cachePathOf(clicks)));

    ASSERT_EQ(session->open(silence, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    // Ready means only that the analysis ended; whether a beat was found is a separate question
    // for hasBeats().
    EXPECT_EQ(session->beats().state(), BeatGridControl::State::Ready);
    EXPECT_FALSE(session->beatGrid().hasBeats());
    EXPECT_EQ(beats::tempoCaption(session->beatGrid(), 1.0), u"No steady beat found"_s);

    // Coming back from silence shows that its empty grid does not stick to the session.
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    EXPECT_NEAR(session->beatGrid().bpm, 120.0, 0.5);
}

TEST_F(SessionBeatGridTest, ClosingOrReplacingTheFileGivesUpItsAnalysis)
{
    // Long enough that its analysis is still running when the file goes.
    const QString longFile = test::writeClickTrackWav(dir.filePath(u"long.wav"_s), 1, 240, kRate / 2);
    // A tempo well away from the long file's 120 BPM, so the grid's tempo tells which file it came
    // from.
    const QString shortFile = test::writeClickTrackWav(dir.filePath(u"short.wav"_s), 1, 12, 30870); // 85.7 BPM

    ASSERT_EQ(session->open(longFile, false), OpenResult::Opened);
    // Taken before shutDown(), while the player still has this file's stream length.
    const QString longCache = cachePathOf(longFile);
    session->shutDown();
    EXPECT_EQ(session->beats().state(), BeatGridControl::State::NoFile);
    // The state turns to NoFile at once, but the abandoned work may still be running. Its end is
    // awaited and pending events are delivered before the state is checked again; a late result
    // would otherwise arrive after the checks and go unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->beats().working(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(session->beats().state(), BeatGridControl::State::NoFile);
    EXPECT_FALSE(session->beatGrid().hasBeats());
    // Given up, not finished: nothing was cached.
    EXPECT_FALSE(QFileInfo::exists(longCache));

    // Another file opened while the first one's grid is found: only the new
    // file's grid arrives.
    ASSERT_EQ(session->open(longFile, false), OpenResult::Opened);
    ASSERT_EQ(session->open(shortFile, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    // A settled grid does not show that the long file's work is over, so this waits for that too
    // before checking that it left no grid and no cache file.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->beats().working(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(session->beats().currentFile(), shortFile);
    ASSERT_TRUE(session->beatGrid().hasBeats());
    EXPECT_NEAR(session->beatGrid().bpm, 60.0 * kRate / 30870, 0.5);
    EXPECT_FALSE(QFileInfo::exists(longCache));
}

TEST_F(SessionBeatGridTest, CorrectionsAreKeptWithTheMarkersAndComeBackAtTheNextOpen)
{
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, kRate / 2); // 120 BPM
    const QString other = test::writeWav(dir.filePath(u"other.wav"_s), kRate, 1, kRate * 6,
                                         [](std::int64_t, int) { return std::int16_t(0); });
    // The variable hides the namespace of the same name only in plain use; before `::` the
    // compiler looks for namespaces and types, so beats::BeatGrid below still works. The reference
    // stays in use across the later opens.
    BeatGridControl &beats = session->beats();
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    ASSERT_TRUE(session->beatGrid().hasBeats());

    // Each correction is one call; each is stored at once.
    EXPECT_TRUE(beats.halveTempo());
    // Checked without waiting: a correction changes the grid within the call, with no new
    // analysis.
    EXPECT_NEAR(session->beatGrid().bpm, 60.0, 0.5);
    EXPECT_TRUE(beats.setBeatsPerBar(3));
    const std::int64_t barFrame = session->beatGrid().beats[4].frame;
    // At 60 BPM beats lie about 44100 frames apart, so 300 frames (about 7 ms) past the fifth beat
    // still points clearly at that beat.
    EXPECT_TRUE(beats.barStartsAt(barFrame + 300));
    EXPECT_TRUE(beats.nudge(5.0));
    EXPECT_FALSE(beats.setBeatsPerBar(13));
    // A copy, because the session's grid changes with the next opens. It is taken after the
    // refused 13, so it also shows that the refusal left three beats to the bar.
    const beats::BeatGrid corrected = session->beatGrid();
    EXPECT_EQ(corrected.beatsPerBar, 3);

    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    EXPECT_EQ(session->beatGrid(), corrected);
    // The first beat within 441 frames (10 ms) decides, whether it starts a bar or not. Beats are
    // about a second apart here, so no second beat can be that close; with no beat near, the
    // answer is false.
    const auto isBarAt = [this](std::int64_t frame) {
        for (const beats::Beat &b : session->beatGrid().beats)
            if (std::llabs(b.frame - frame) < kRate / 100)
                return b.startsBar();
        return false;
    };
    // barFrame was read before the nudge, so its 5 ms are added here: 44100 * 5 / 1000 gives 220
    // frames.
    EXPECT_TRUE(isBarAt(barFrame + kRate * 5 / 1000));

    // Back to the grid as found, also at the next open.
    EXPECT_TRUE(beats.resetCorrections());
    // Read right after the reset, so the tempo as found has to return without another analysis.
    EXPECT_NEAR(session->beatGrid().bpm, 120.0, 0.5);
    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    EXPECT_TRUE(beats.edits().isEmpty());
    EXPECT_NEAR(session->beatGrid().bpm, 120.0, 0.5);
}

TEST_F(SessionBeatGridTest, TappedTempoHoldsTheTrackerToItAndIsKept)
{
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, kRate / 2); // 120 BPM
    const QString other = test::writeWav(dir.filePath(u"other.wav"_s), kRate, 1, kRate * 6,
                                         [](std::int64_t, int) { return std::int16_t(0); });
    BeatGridControl &beats = session->beats();
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());

    // Four taps a second apart: 60 BPM, once the taps pause.
    for (std::int64_t ms : {20000, 21000, 22000, 23010})
        beats.tap(ms);
    // The state is still Ready just after the taps. Without first waiting for Analysing,
    // gridSettled() would return at once with the old grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return beats.state() == BeatGridControl::State::Analysing; }, 10000));
    ASSERT_TRUE(gridSettled());
    // The gaps are 1000, 1000 and 1010 ms. Even their plain average, about 1003 ms, gives 59.8
    // BPM, inside the tolerance.
    EXPECT_NEAR(beats.edits().tappedBpm, 60.0, 0.5);
    EXPECT_NEAR(session->beatGrid().bpm, 60.0, 0.5);

    ASSERT_EQ(session->open(other, false), OpenResult::Opened);
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    // The clicks alone gave 120 BPM in the other tests, so 60 here can only come from the kept
    // tap.
    EXPECT_NEAR(session->beatGrid().bpm, 60.0, 0.5);
}

TEST_F(SessionBeatGridTest, LoopNBarsFromTheBarThatHoldsThePlayPosition)
{
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, kRate / 2); // 120 BPM
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    const beats::BeatGrid &grid = session->beatGrid();
    ASSERT_TRUE(grid.hasBeats());
    std::vector<std::int64_t> barStarts;
    for (const beats::Beat &b : grid.beats)
        if (b.startsBar())
            barStarts.push_back(b.frame * 2); // mono: two bytes a frame
    ASSERT_GE(barStarts.size(), 5u);
    MarkerDocument &markers = session->markers();
    // Taken before any loop is set, as the base for counting the undo steps below.
    const int steps = markers.history().size();

    for (int bars : {1, 2, 4}) {
        SCOPED_TRACE(bars);
        // Inside the second bar, a little before its end.
        ASSERT_TRUE(loopBarsFrom(markers, grid, barStarts[2] - 100, bars));
        // 100 bytes are 50 mono frames, so the position lies just before barStarts[2]. Rounding to
        // the nearest bar would choose that one; the bar holding the position starts at
        // barStarts[1].
        EXPECT_EQ(session->player().loopStart(), barStarts[1]);
        // The end is the start of the bar after the last one looped: two bars run from
        // barStarts[1] to barStarts[3].
        EXPECT_EQ(session->player().loopEnd(), barStarts[1 + bars]);
        const auto positions = markers.markers().sortedMarkerPositions();
        // All three passes start at the same bar, so a marker already there must be reused, not
        // doubled.
        EXPECT_TRUE(std::count(positions.begin(), positions.end(), barStarts[1]) == 1);
        EXPECT_TRUE(std::count(positions.begin(), positions.end(), barStarts[1 + bars]) == 1);
    }
    EXPECT_EQ(markers.history().size(), steps + 3); // one step each
    // Zero bars and a grid without beats are both refused with false.
    EXPECT_FALSE(loopBarsFrom(markers, grid, barStarts[2], 0));
    EXPECT_FALSE(loopBarsFrom(markers, beats::BeatGrid{}, barStarts[2], 1));
}

TEST_F(SessionBeatGridTest, LoopShiftsByOneBarOrOneBeat)
{
    const QString clicks = test::writeClickTrackWav(dir.filePath(u"clicks.wav"_s), 1, 20, kRate / 2); // 120 BPM
    ASSERT_EQ(session->open(clicks, false), OpenResult::Opened);
    ASSERT_TRUE(gridSettled());
    const beats::BeatGrid &grid = session->beatGrid();
    ASSERT_GE(grid.beats.size(), 16u);
    // Grid positions are in frames but the player and markers use bytes; 16-bit mono has two bytes
    // a frame.
    const auto beatByte = [&](std::size_t i) { return grid.beats[i].frame * 2; };
    MarkerDocument &markers = session->markers();
    EXPECT_FALSE(shiftLoopByBeats(markers, grid, 1)); // the whole file does not move

    // An index into grid.beats, not a frame, so beats can be added to it directly.
    const std::size_t bar = beats::firstBarStart(grid);
    ASSERT_TRUE(loopBarsFrom(markers, grid, beatByte(bar), 1));
    const int bpb = grid.beatsPerBar;
    // With four beats to the bar, the loop goes from beats bar to bar + 4 on to bar + 4 to bar +
    // 8. The later shift by -1 gives bar + 3 to bar + 7, so a loop need not stay on bar lines.
    ASSERT_TRUE(shiftLoopByBeats(markers, grid, bpb));
    EXPECT_EQ(session->player().loopStart(), beatByte(bar + std::size_t(bpb)));
    EXPECT_EQ(session->player().loopEnd(), beatByte(bar + 2 * std::size_t(bpb)));
    ASSERT_TRUE(shiftLoopByBeats(markers, grid, -1));
    EXPECT_EQ(session->player().loopStart(), beatByte(bar + std::size_t(bpb) - 1));
    EXPECT_EQ(session->player().loopEnd(), beatByte(bar + 2 * std::size_t(bpb) - 1));
    // The loop's markers moved with it: two markers, on its ends.
    EXPECT_EQ(markers.markers().sortedMarkerPositions(),
              (std::vector<std::int64_t>{session->player().loopStart(), session->player().loopEnd()}));
    // A hundred beats back would put the start before the first beat, so the shift is refused.
    EXPECT_FALSE(shiftLoopByBeats(markers, grid, -100));
}
