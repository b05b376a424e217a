// What a listener hears through a real sound server: the player plays into a
// private PulseAudio server through ALSA's pulse plugin, as on a desktop, while
// the sink's monitor is recorded; the recording must be what loopdeck-cli render
// writes for the same settings: no gap, no repeated or dropped block.
#include "ServerRecording.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loopdeck;
using namespace loopdeck::test;

namespace {

struct HeardCase
{
    double speed;  // percent
    double pitch;  // semitones
};

class HeardOutput : public SoundServerTest, public testing::WithParamInterface<HeardCase>
{
};

} // namespace

// 10 seams of a short loop at each speed, with pitch. The server's own volume
// stays at 100 %, so it passes the player's floats on unchanged.
TEST_P(HeardOutput, RecordingIsTheRenderedLoop)
{
    const HeardCase c = GetParam();
    const QString fixture = writeMusicLikeWav(dir.filePath(QStringLiteral("fixture.wav")), 2.0);
    const std::int64_t loopStart = 4 * 22050, loopEnd = 4 * (22050 + 8820); // 0.5 s … 0.7 s
    const int seams = 10;

    const std::vector<float> reference =
        renderWithCli(fixture, loopStart, loopEnd, seams + 2, c.speed, c.pitch);
    ASSERT_FALSE(reference.empty());

    PlayedLoop played;
    ASSERT_TRUE(playLoop(server, fixture, loopStart, loopEnd, seams + 1, c.speed, c.pitch, 1.0f, played)) << played.failure.toStdString();

    // What must be heard: ten seams and a little of the pass after them.
    const double framesPerPass = double(loopEnd - loopStart) / 4 / (c.speed / 100.0);
    const auto compared = std::size_t(framesPerPass * (seams + 0.5));
    ASSERT_LE(compared * 2, reference.size());
    const Comparison cmp = compareHeard(played.recording, reference, compared);
    ASSERT_TRUE(cmp.found) << "the rendered sound was not found in the recording";
    EXPECT_NEAR(cmp.gain, 1.0, 0.01);
    EXPECT_LT(cmp.worstError, 2e-3) << "first wrong frame " << cmp.firstBadFrame << " of " << compared
                                    << " (pass " << double(cmp.firstBadFrame) / framesPerPass << ")";
    EXPECT_EQ(played.underruns, 0) << "the output reported underruns: a gap in what was heard (real-time render thread: "
                                   << played.realtime << ")";
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeardOutput,
                         testing::Values(HeardCase{50, 0}, HeardCase{75, 2}, HeardCase{100, 0}, HeardCase{100, -3},
                                         HeardCase{150, 1}),
                         [](const testing::TestParamInfo<HeardCase> &p) {
                             return "Speed" + std::to_string(int(p.param.speed)) + "Pitch"
                                    + (p.param.pitch < 0 ? "Minus" : "") + std::to_string(int(std::abs(p.param.pitch)));
                         });
