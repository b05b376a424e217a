#include "Signals.h"
#include "audio/engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

TEST(TempoStream, NeutralSettingsPassSamplesBitExactly)
{
    for (int channels : {1, 2, 6}) {
        const auto input = noise(44100, channels, 1.3, unsigned(channels));
        TempoStream stream(memory(input, 44100, channels), nullptr);
        ASSERT_TRUE(stream.isValid());
        EXPECT_EQ(stream.length(), std::int64_t(input.size()) * 2);
        const auto out = readAll(stream, 10 * 44100);
        EXPECT_EQ(out, input) << channels << " channels";
        std::int16_t more[64];
        EXPECT_EQ(stream.read(more, sizeof more), 0) << "the end stays the end";
    }
}

TEST(TempoStream, SeekReadsFromTheAlignedFrameAndReportsAtOnce)
{
    const auto input = noise(44100, 2, 1.0);
    TempoStream stream(memory(input, 44100, 2), nullptr);
    EXPECT_TRUE(stream.setPosition(4003)); // not on a frame: aligned down to 4000
    EXPECT_EQ(stream.position(), 4000);
    const auto out = readFrames(stream, 100);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin() + 2000));
    EXPECT_EQ(stream.position(), 4400);

    EXPECT_FALSE(stream.setPosition(-4));
    EXPECT_FALSE(stream.setPosition(stream.length() + 4));
    EXPECT_EQ(stream.position(), 4400) << "a refused seek leaves the position";
}

TEST(TempoStream, ConvertsSecondsAndBytesAtTheSourceFormat)
{
    TempoStream stream(memory(noise(22050, 1, 0.5), 22050, 1), nullptr);
    EXPECT_EQ(stream.secondsToBytes(0.1), 4410);
    EXPECT_DOUBLE_EQ(stream.bytesToSeconds(44100), 1.0);
    EXPECT_EQ(stream.info(), (ChannelInfo{22050, 1}));
}

TEST(TempoStream, NullSourceFailsQuietly)
{
    TempoStream stream(makeNullStream(), nullptr);
    EXPECT_FALSE(stream.isValid());
    std::int16_t buffer[32];
    EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
    EXPECT_FALSE(stream.setPosition(0));
    EXPECT_EQ(stream.position(), 0);
    EXPECT_EQ(stream.length(), 0);
    EXPECT_EQ(stream.setEffect(EffectType::Volume, 1), 0u);
    EXPECT_EQ(stream.setSync(SyncType::End, 0, [](SyncHandle, TempoStream &, void *) {}, nullptr), 0u);
    EXPECT_FALSE(stream.play(false));
    EXPECT_EQ(stream.state(), ActiveState::Stopped);
}

TEST(TempoStream, EffectRecordsReadBackAndSampleCallbacksSeePcm)
{
    const auto input = sine(1000, 44100, 2, 0.5);
    TempoStream stream(memory(input, 44100, 2), nullptr);
    const EffectHandle volume = stream.setEffect(EffectType::Volume, 2);
    ASSERT_NE(volume, 0u);
    ASSERT_TRUE(stream.setEffectParams(volume, VolumeParams{0.5f, 0}));
    EXPECT_EQ(std::get<VolumeParams>(*stream.effectParams(volume)).volume, 0.5f);
    EXPECT_FALSE(stream.setEffectParams(volume, ReverbParams{})) << "a record of another kind is refused";

    // The sample callback runs after the volume (lower priority) and sees halved PCM.
    struct Seen { int peak = 0; } seen;
    stream.setDsp([](DspHandle, std::int16_t *s, int n, int, void *user) {
        auto *state = static_cast<Seen *>(user);
        for (int i = 0; i < n; ++i)
            state->peak = std::max(state->peak, std::abs(int(s[i])));
    }, &seen, 1);
    readAll(stream, 44100);
    EXPECT_NEAR(seen.peak, 16384 / 2, 200);
    EXPECT_TRUE(stream.removeEffect(volume));
    EXPECT_FALSE(stream.removeEffect(volume));
    EXPECT_FALSE(stream.effectParams(volume));
}

// The player moves its loop-end sync from the UI thread while the render thread
// plays up to it. The sync is moved in place, so it is never missing for a
// moment (as it would be between a removeSync and a setSync) and the loop never
// runs on past it. Also run under ThreadSanitizer in CI.
TEST(TempoStream, SyncMovedWhilePlayingIsNeverMissed)
{
    constexpr int kRate = 22050;
    constexpr std::int64_t kStart = kRate, kEnd = kRate * 2; // bytes, mono: 0.5 s … 1 s
    TempoStream stream(memory(noise(kRate, 1, 4.0), kRate, 1), nullptr);
    struct Loop
    {
        std::atomic<int> passes{0};
        std::int64_t start;
    } loop{{}, kStart};
    const SyncHandle handle = stream.setSync(
        SyncType::Position, kEnd,
        [](SyncHandle, TempoStream &s, void *user) {
            auto *l = static_cast<Loop *>(user);
            l->passes.fetch_add(1);
            s.setPosition(l->start);
        },
        &loop);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(stream.setPosition(kStart));

    std::atomic<bool> done{false};
    std::int64_t furthest = 0;
    std::thread render([&] {
        std::int16_t block[256];
        for (int i = 0; i < 2000; ++i) {
            stream.read(block, sizeof block);
            furthest = std::max(furthest, stream.position());
        }
        done.store(true);
    });
    int moves = 0;
    bool allMoved = true;
    while (!done.load()) {
        allMoved = stream.moveSync(handle, kEnd) && allMoved;
        ++moves;
    }
    render.join();
    EXPECT_TRUE(allMoved);
    EXPECT_GT(moves, 0);
    EXPECT_GE(loop.passes.load(), 2000 * 256 / (kRate / 2) - 1) << "every pass ends at the sync";
    EXPECT_LE(furthest, kEnd) << "the loop ran past its end";

    EXPECT_TRUE(stream.moveSync(handle, kRate * 6)); // bytes of 3 s: after the jump, ahead
    EXPECT_FALSE(stream.moveSync(0, kEnd));
    EXPECT_TRUE(stream.removeSync(handle));
    EXPECT_FALSE(stream.moveSync(handle, kEnd)) << "a removed sync cannot be moved";
}

// While nothing plays the engine's feeder sleeps (it would otherwise look 250
// times a second); Play wakes it, and a pause before it leaves it asleep.
TEST(TempoStream, TheFeederSleepsUntilAStreamPlays)
{
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    auto engine = AudioEngine::create(o);
    ASSERT_TRUE(engine);
    TempoStream stream(memory(sine(440, 44100, 2, 2.0, 0.5), 44100, 2), engine.get());
    auto sleepFor = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    sleepFor(50); // the feeder's first passes
    const std::uint64_t idle = engine->feederPasses();
    sleepFor(300);
    EXPECT_LE(engine->feederPasses(), idle + 1) << "nothing plays: the feeder should sleep";

    ASSERT_TRUE(stream.play(false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream.position() == 0 && std::chrono::steady_clock::now() < deadline)
        sleepFor(2);
    EXPECT_GT(stream.position(), 0) << "Play woke the feeder and the stream is heard";
    stream.pause();
    sleepFor(20); // the pass that sees the pause
    const std::uint64_t paused = engine->feederPasses();
    sleepFor(300);
    EXPECT_LE(engine->feederPasses(), paused + 1);
}
