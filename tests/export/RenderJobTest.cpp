// The render job as the window's export will drive it: a sink of its own,
// progress, cancel, and the player's loop rule.
#include "export/RenderJob.h"

#include "audio/engine/MidiRender.h"
#include "audio/engine/PcmFileWriter.h"

#include "MidiWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace loopdeck;
using namespace Qt::StringLiterals;

namespace {

// Keeps what it is given; can be told to refuse or to hold only so much.
class MemorySink final : public audio::PcmSink
{
public:
    std::int64_t frameLimit(audio::ChannelInfo) const override { return limit; }
    bool open(audio::ChannelInfo info) override
    {
        opened = true;
        channels = info.channels;
        // The comma expression runs only on refusal: it stores the reason and then yields false,
        // so error() has a text whenever open() fails.
        return !refuseOpen || (m_error = "refused", false);
    }
    bool write(const std::int16_t *samples, std::int64_t frames) override
    {
        // Counted in frames, with a negative failAfter meaning no end. A block that would cross
        // the mark is refused whole: with failAfter at 30000 and 28000 held, a block of 4000 adds
        // nothing. The division needs channels, so open() must come first.
        if (failAfter >= 0 && std::int64_t(pcm.size()) / channels + frames > failAfter) {
            m_error = "No space left on device";
            return false;
        }
        pcm.insert(pcm.end(), samples, samples + frames * channels);
        return true;
    }
    // The assignment is also the return value: it marks the sink as finished and reports success.
    bool finish() override { return finished = true; }
    std::string error() const override { return m_error; }

    std::vector<std::int16_t> pcm;
    int channels = 0;
    bool opened = false, finished = false, refuseOpen = false;
    std::int64_t limit = std::int64_t(1) << 40;
    std::int64_t failAfter = -1;

private:
    std::string m_error;
};

class RenderJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Two seconds of stereo 44.1 kHz whose left sample tells its frame.
        std::vector<std::int16_t> s(44100 * 2 * 2);
        // The modulo keeps the ramp within 16 bits. Below frame 30000 the left sample equals the
        // frame number, and the right one is its negative.
        for (std::size_t f = 0; f < s.size() / 2; ++f) {
            s[2 * f] = std::int16_t(f % 30000);
            s[2 * f + 1] = std::int16_t(-int(f % 30000));
        }
        source = dir.filePath(u"ramp.wav"_s).toStdString();
        ASSERT_TRUE(audio::writeWavFile(source, {44100, 2}, s.data(), 44100 * 2));
    }

    RenderJob::Settings settings(std::int64_t start, std::int64_t end, std::int64_t loops) const
    {
        RenderJob::Settings s;
        s.sourcePath = source;
        s.start = start;
        s.end = end;
        s.loops = loops;
        return s;
    }

    QTemporaryDir dir;
    std::string source;
};

} // namespace

TEST_F(RenderJobTest, PassesAreTheRangeAgainAndProgressReachesTheTotal)
{
    // 0.5 s … 1 s, three passes; start and end off the frame grid.
    RenderJob job(settings(88202, 176403, 3));
    std::int64_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    job.setProgress([&](std::int64_t done, std::int64_t total) {
        // Progress has to rise strictly from call to call, so a repeated or falling value fails
        // here.
        EXPECT_GT(done, lastDone);
        lastDone = done;
        lastTotal = total;
        ++calls;
    });
    MemorySink sink;
    const RenderJob::Result r = job.run(sink);
    ASSERT_EQ(r.status, RenderJob::Status::Done) << r.reason;
    // Both ends are cut down to whole frames of 4 bytes: 88202 holds 22050 of them, giving 88200,
    // and 176403 holds 44100, giving 176400.
    EXPECT_EQ(r.start, 88200);
    EXPECT_EQ(r.end, 176400);
    const std::int64_t pass = 22050;
    EXPECT_EQ(r.frames, 3 * pass);
    EXPECT_EQ(std::int64_t(sink.pcm.size()), 3 * pass * 2);
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(lastDone, r.frames);
    EXPECT_EQ(lastTotal, r.frames);
    EXPECT_GT(calls, 1);
    // Each pass starts at the range's start frame (the seam's crossfade lies
    // before the restart, not after it).
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(sink.pcm[std::size_t(2 * k * pass)], 22050) << "pass " << k;
}

TEST_F(RenderJobTest, EveryLengthRendersWholeAtEverySpeed)
{
    // Whole files of odd lengths at speeds whose exact output length falls
    // between two frames: the stream's own end closes the last pass, a frame
    // short of the rounded estimate or not, and is never taken for a read
    // that stopped early.
    for (const std::int64_t frames : {23456LL, 44100LL, 54687LL, 66151LL, 88199LL}) {
        std::vector<std::int16_t> s(std::size_t(frames) * 2);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = std::int16_t((i * 37) % 20000 - 10000);
        const std::string path = dir.filePath(u"len%1.wav"_s.arg(frames)).toStdString();
        ASSERT_TRUE(audio::writeWavFile(path, {44100, 2}, s.data(), frames));
        for (const double speed : {50.0, 75.0, 80.0, 120.0, 150.0, 200.0}) {
            for (const std::int64_t loops : {1, 2}) {
                RenderJob::Settings settings;
                settings.sourcePath = path;
                settings.speed = speed;
                settings.loops = loops;
                RenderJob job(settings);
                MemorySink sink;
                const RenderJob::Result r = job.run(sink);
                // Speed is a percentage, and a slower one gives more frames: 23456 at 75 % make
                // 31274.67 per pass, or 62549.33 for two. The tolerance of one frame plus one per
                // pass covers the rounding.
                const double expected = double(frames) / (speed / 100.0) * double(loops);
                EXPECT_EQ(r.status, RenderJob::Status::Done) << frames << " frames at " << speed << " %, " << loops
                                                             << " passes: " << r.missing << " missing";
                EXPECT_NEAR(double(r.frames), expected, 1.0 + double(loops)) << frames << " frames at " << speed;
            }
        }
    }
}

TEST_F(RenderJobTest, CancelStopsWithoutFinishingTheSink)
{
    // An end of -1 means the end of the file. Fifty passes of 88200 frames are far more than are
    // rendered before the cancel takes effect.
    RenderJob job(settings(0, -1, 50));
    job.setProgress([&job](std::int64_t done, std::int64_t) {
        if (done >= 20000)
            job.cancel();
    });
    MemorySink sink;
    const RenderJob::Result r = job.run(sink);
    EXPECT_EQ(r.status, RenderJob::Status::Cancelled);
    EXPECT_FALSE(sink.finished);
    // The cancel comes with the first report at or above 20000 frames, so at most one block of
    // 8192 may lie beyond that mark.
    EXPECT_LT(r.frames, 20000 + 8192 + 1) << "stops after the block under way";
}

TEST_F(RenderJobTest, RefusalsSayWhyAndTouchNoSinkBeforeTheChecks)
{
    struct Case
    {
        const char *what;
        RenderJob::Settings settings;
        std::int64_t limit, failAfter;
        bool refuseOpen;
        RenderJob::Status status;
        // False where the job must refuse before it calls open(). With a sink that writes to disk,
        // that is before the target could be touched.
        bool sinkOpened;
    };
    // This path is never written to, so opening the source fails.
    RenderJob::Settings missing = settings(0, -1, 1);
    missing.sourcePath = dir.filePath(u"song.mid"_s).toStdString();
    const std::int64_t noLimit = std::int64_t(1) << 40;
    // The source is 88200 frames or 352800 bytes long. "Past the end" asks for 529200 bytes, 8820
    // bytes are 2205 frames or 50 ms, and "too long" needs 176400 frames where the sink takes
    // 132300. "Disk full" passes the checks and fails during the render.
    const Case cases[] = {
        {"missing", missing, noLimit, -1, false, RenderJob::Status::OpenFailed, false},
        {"empty range", settings(4000, 4000, 1), noLimit, -1, false, RenderJob::Status::BadRange, false},
        {"past the end", settings(0, 44100 * 4 * 3, 1), noLimit, -1, false, RenderJob::Status::BadRange, false},
        // The player falls back to the whole file for a loop under 0.1 s.
        {"50 ms looped", settings(0, 8820, 2), noLimit, -1, false, RenderJob::Status::RangeTooShort, false},
        {"50 ms once", settings(0, 8820, 1), noLimit, -1, false, RenderJob::Status::Done, true},
        {"too long", settings(0, -1, 2), 44100 * 3, -1, false, RenderJob::Status::TooLong, false},
        {"sink refuses", settings(0, -1, 1), noLimit, -1, true, RenderJob::Status::SinkFailed, true},
        {"disk full", settings(0, -1, 1), noLimit, 30000, false, RenderJob::Status::SinkFailed, true},
    };
    for (const Case &c : cases) {
        MemorySink sink;
        sink.limit = c.limit;
        sink.failAfter = c.failAfter;
        sink.refuseOpen = c.refuseOpen;
        RenderJob job(c.settings);
        const RenderJob::Result r = job.run(sink);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(sink.opened, c.sinkOpened) << c.what;
        if (c.status == RenderJob::Status::SinkFailed) {
            EXPECT_FALSE(r.reason.empty()) << c.what;
            EXPECT_FALSE(sink.finished) << c.what;
        }
    }
    // The status says only that opening failed. openFailure carries the cause, checked here on a
    // fresh sink and job.
    MemorySink sink;
    RenderJob job(missing);
    EXPECT_EQ(job.run(sink).openFailure, audio::OpenFailure::Missing);
}

TEST_F(RenderJobTest, MidiLoopWhileLoopingEndsAtTheLastEventAndEveryOtherRenderKeepsTheTail)
{
    // A piano chord held to the end of the song at 1 s: it rings on in the tail.
    test::MidiTrack track;
    track.program(0, 0, 0).noteOn(0, 0, 60).noteOn(0, 0, 64).noteOn(0, 0, 67).end(960);
    const std::string midi = test::writeBytes(dir.filePath(u"chord.mid"_s).toStdString(), test::midiFile({track}));
    const std::int64_t song = 44100, tail = audio::kDecayTailFrames, whole = (song + tail) * 4;

    struct Case
    {
        const char *what;
        bool decayTail;
        std::int64_t start, end, loops;
        // A loop over the song without the tail ends at frame 44100, so one from 22050 gives 22050
        // frames. A range starting 4410 frames into the tail lies past that end and keeps the rest
        // of the tail. A range that stops before the last event is not shortened.
        std::int64_t frames; // what the sink gets
    } cases[] = {
        {"whole file looped, looping on", false, 0, whole, 2, 2 * song},
        {"whole file looped, looping off", true, 0, whole, 2, 2 * (song + tail)},
        {"to the end of the tail, looping on", false, 22050 * 4, -1, 1, song - 22050},
        {"wholly in the tail, looping on", false, (song + 4410) * 4, whole, 1, tail - 4410},
        {"before the end, looping on", false, 0, 22050 * 4, 3, 3 * 22050},
    };
    for (const Case &c : cases) {
        RenderJob::Settings s = settings(c.start, c.end, c.loops);
        s.sourcePath = midi;
        s.midiDecayTail = c.decayTail;
        RenderJob job(s);
        MemorySink sink;
        const RenderJob::Result r = job.run(sink);
        ASSERT_EQ(r.status, RenderJob::Status::Done) << c.what << ": " << r.reason;
        EXPECT_EQ(r.frames, c.frames) << c.what;
        // Stops the test on a wrong size, because the tail's position below is counted back from
        // the end of these samples.
        ASSERT_EQ(std::int64_t(sink.pcm.size()), c.frames * 2) << c.what;
        // Where the tail is kept, the chord still sounds in the last pass's tail.
        if (c.decayTail) {
            // Two samples per frame, so this is where the last pass enters its tail. Only the
            // first 4410 frames of it, 0.1 s, are searched.
            const auto tailStart = sink.pcm.end() - tail * 2;
            const auto loudest = std::max_element(tailStart, tailStart + 4410 * 2, [](std::int16_t a, std::int16_t b) {
                return std::abs(int(a)) < std::abs(int(b));
            });
            // 300 is about one percent of full scale: enough to tell a ringing chord from silence
            // without fixing how loud the synthesizer plays it.
            EXPECT_GT(std::abs(int(*loudest)), 300) << c.what;
        }
    }
}
