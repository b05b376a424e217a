#pragma once

#include "PulseServer.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// What the sound-server tests share: a private PulseAudio server per test, a
// music-like fixture, the reference render by loopdeck-cli, the player looping
// into the server, and the comparison of a recording with the reference.
namespace loopdeck::test {

// Starts a private server before each test (skipped, with the reason, only
// where pulseaudio is not installed) and stops it after, also when it fails.
class SoundServerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    PulseServer server;
    QTemporaryDir dir;
};

// 44.1 kHz stereo: a few inharmonic partials whose levels move, and a little
// noise, so that any block of it differs from every other.
QString writeMusicLikeWav(const QString &path, double seconds);

// loopdeck-cli render of the range for `loops` passes, as stereo floats.
std::vector<float> renderWithCli(const QString &fixture, std::int64_t start, std::int64_t end, int loops,
                                 double speed, double pitch);

struct PlayedLoop
{
    std::vector<float> recording; // the sink's monitor, stereo, from before Play
    long underruns = 0;           // reported by the output
    bool realtime = false;        // the render thread ran with real-time scheduling
    QString failure;
};

// The player plays the range looped at the settings through the server's
// default device, and the monitor is recorded until `passes` passes are heard.
bool playLoop(PulseServer &server, const QString &fixture, std::int64_t start, std::int64_t end, int passes, double speed, double pitch,
              float volume, PlayedLoop &played);

struct Comparison
{
    bool found = false;          // the reference's start was found in the recording
    std::size_t offset = 0;      // its frame in the recording
    double gain = 0;             // recording / reference
    double worstError = 0;       // after the gain, in full scale
    std::size_t firstBadFrame = 0;
};

// Aligns the reference's first frames with the recording (its onset, then the
// cross-correlation around it), takes the gain by least squares, and measures
// the first `frames` frames against it.
Comparison compareHeard(const std::vector<float> &recording, const std::vector<float> &reference, std::size_t frames);

} // namespace loopdeck::test
