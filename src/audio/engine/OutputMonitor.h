#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace loopdeck::audio {

// What left a tempo stream's output most recently, for level meters and spectrum
// displays: the last kCapacityFrames frames as 16-bit samples (all of the
// stream's channels, before they are mixed to the device), and the peak levels of
// the last block published.
//
// Threads: publish() from one thread at a time (the output callback in play
// mode, the reading thread in decode mode); it neither allocates, locks nor
// waits. The readers: any thread, lock-free. A copy taken while a publish runs
// may hold frames of the block before it and of the one being written.
class OutputMonitor
{
public:
    static constexpr int kCapacityFrames = 8192;

    struct Levels
    {
        float left = 0;   // 0 … 1; the even channels
        float right = 0;  // the odd channels; a mono stream's right is its left
    };

    // channels: 0 makes a monitor that never holds anything.
    explicit OutputMonitor(int channels);
    OutputMonitor(const OutputMonitor &) = delete;
    OutputMonitor &operator=(const OutputMonitor &) = delete;

    int channels() const { return m_channels; }

    // Records `count` interleaved float frames that have left the output; a block
    // with frames also sets the levels to its peaks.
    void publish(const float *frames, int count);

    // Copies the most recent frames, up to maxFrames (at most kCapacityFrames),
    // oldest first; returns how many frames it copied (fewer while less has been
    // published).
    int copyRecent(std::int16_t *dst, int maxFrames) const;
    Levels levels() const;
    // Frames published in all: tells a display whether anything new has left.
    std::int64_t framesPublished() const { return m_written.load(std::memory_order_acquire); }

private:
    const int m_channels;
    std::unique_ptr<std::atomic<std::int16_t>[]> m_samples;
    std::atomic<std::int64_t> m_written{0};
    std::atomic<float> m_levelLeft{0}, m_levelRight{0};
};

} // namespace loopdeck::audio
