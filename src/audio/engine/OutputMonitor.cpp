#include "audio/engine/OutputMonitor.h"

#include "audio/engine/Pcm16.h"

#include <algorithm>
#include <cmath>

namespace loopdeck::audio {

OutputMonitor::OutputMonitor(int channels)
    : m_channels(std::max(0, channels))
    , m_samples(std::make_unique<std::atomic<std::int16_t>[]>(std::size_t(kCapacityFrames) * std::size_t(m_channels)))
{
}

void OutputMonitor::publish(const float *frames, int count)
{
    const int ch = m_channels;
    if (ch == 0)
        return;
    std::int64_t write = m_written.load(std::memory_order_relaxed);
    float peakL = 0, peakR = 0;
    for (int i = 0; i < count; ++i, ++write) {
        const std::size_t slot = std::size_t(write % kCapacityFrames) * ch;
        for (int c = 0; c < ch; ++c) {
            const float v = frames[std::size_t(i) * ch + c];
            m_samples[slot + c].store(toPcm16(v), std::memory_order_relaxed);
            (c % 2 == 0 ? peakL : peakR) = std::max(c % 2 == 0 ? peakL : peakR, std::abs(v));
        }
    }
    if (ch == 1)
        peakR = peakL;
    m_written.store(write, std::memory_order_release);
    if (count > 0) {
        m_levelLeft.store(std::min(1.0f, peakL), std::memory_order_relaxed);
        m_levelRight.store(std::min(1.0f, peakR), std::memory_order_relaxed);
    }
}

int OutputMonitor::copyRecent(std::int16_t *dst, int maxFrames) const
{
    const int ch = m_channels;
    const int frames = std::clamp(maxFrames, 0, kCapacityFrames);
    const std::int64_t end = m_written.load(std::memory_order_acquire);
    const std::int64_t start = std::max<std::int64_t>(0, end - frames);
    const int n = int(end - start);
    for (int i = 0; i < n; ++i) {
        const std::size_t slot = std::size_t((start + i) % kCapacityFrames) * ch;
        for (int c = 0; c < ch; ++c)
            dst[std::size_t(i) * ch + c] = m_samples[slot + c].load(std::memory_order_relaxed);
    }
    return n;
}

OutputMonitor::Levels OutputMonitor::levels() const
{
    return {m_levelLeft.load(std::memory_order_relaxed), m_levelRight.load(std::memory_order_relaxed)};
}

} // namespace loopdeck::audio
