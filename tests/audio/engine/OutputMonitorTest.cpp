// What displays read: the output monitor and the spectrum made from it.
#include "Signals.h"

#include "audio/engine/OutputMonitor.h"
#include "audio/engine/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

using namespace loopdeck::audio;
using namespace loopdeck::audio::test;

// Once the ring has wrapped, a copy is still the most recent frames, oldest
// first, and never more than the ring holds.
TEST(OutputMonitor, CopiesTheMostRecentFramesInOrderAfterWrapping)
{
    OutputMonitor monitor(2);
    std::int16_t none[4];
    EXPECT_EQ(monitor.copyRecent(none, 2), 0) << "nothing published yet";

    const int total = OutputMonitor::kCapacityFrames + 1808;
    std::vector<float> frames(std::size_t(total) * 2);
    for (int i = 0; i < total; ++i) {
        frames[std::size_t(i) * 2] = float(i % 30000) / 32768.0f;
        frames[std::size_t(i) * 2 + 1] = -float(i % 30000) / 32768.0f;
    }
    for (int done = 0; done < total; done += 100)
        monitor.publish(frames.data() + std::size_t(done) * 2, std::min(100, total - done));
    EXPECT_EQ(monitor.framesPublished(), total);

    std::vector<std::int16_t> recent(std::size_t(OutputMonitor::kCapacityFrames + 10) * 2);
    EXPECT_EQ(monitor.copyRecent(recent.data(), 300), 300);
    for (int i = 0; i < 300; ++i) {
        const int source = total - 300 + i;
        ASSERT_EQ(recent[std::size_t(i) * 2], source % 30000) << i;
        ASSERT_EQ(recent[std::size_t(i) * 2 + 1], -(source % 30000)) << i;
    }
    EXPECT_EQ(monitor.copyRecent(recent.data(), OutputMonitor::kCapacityFrames + 10), OutputMonitor::kCapacityFrames);
    EXPECT_EQ(recent[0], (total - OutputMonitor::kCapacityFrames) % 30000);

    // The levels are the peaks of the last block: 8 frames here.
    const float last[] = {0.25f, -0.5f, -0.75f, 0.125f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    monitor.publish(last, 8);
    EXPECT_FLOAT_EQ(monitor.levels().left, 0.75f);
    EXPECT_FLOAT_EQ(monitor.levels().right, 0.5f);
}

// Displays may ask from any thread: each call transforms on buffers of its own
// with the one plan, so answers given at the same time are identical.
TEST(Spectrum, AnswersFromSeveralThreadsAtOnceAreIdentical)
{
    const int rate = 44100;
    TempoStream stream(memory(sine(1033.59375, rate, 2, 1.0, 0.5), rate, 2), nullptr);
    readFrames(stream, 4096);
    std::array<float, Spectrum::kBins> reference{};
    ASSERT_TRUE(stream.fft512(reference.data()));
    // 1033.6 Hz is bin 12 of a 512-point transform at 44.1 kHz.
    EXPECT_EQ(std::max_element(reference.begin(), reference.end()) - reference.begin(), 12);
    EXPECT_NEAR(reference[12], 0.5, 0.05);

    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            Spectrum own; // another plan made and destroyed meanwhile
            for (int i = 0; i < 200; ++i) {
                std::array<float, Spectrum::kBins> bins{};
                const bool ok = i % 2 ? stream.fft512(bins.data()) : own.magnitudes(stream.monitor(), bins.data());
                if (!ok || bins != reference)
                    differing.fetch_add(1);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(differing.load(), 0);

    TempoStream invalid(makeNullStream(), nullptr);
    std::array<float, Spectrum::kBins> bins;
    bins.fill(1.0f);
    EXPECT_FALSE(invalid.fft512(bins.data()));
    EXPECT_EQ(*std::max_element(bins.begin(), bins.end()), 0.0f);
}
