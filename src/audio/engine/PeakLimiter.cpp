#include "audio/engine/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace loopdeck::audio {

PeakLimiter::PeakLimiter(float makeUpGain, float ceiling, int lookAheadFrames, int releaseFrames)
    : m_makeUp(makeUpGain)
    , m_ceiling(ceiling)
    , m_lookAhead(std::max(1, lookAheadFrames))
    , m_release(float(std::exp(-1.0 / std::max(1, releaseFrames))))
    , m_window(m_lookAhead + 1)
    , m_envelope(std::size_t(m_window), 1.0f)
    , m_envelopeSum(double(m_window))
    , m_delayLeft(std::size_t(m_window), 0.0f)
    , m_delayRight(std::size_t(m_window), 0.0f)
{
}

void PeakLimiter::process(float *left, float *right, int n)
{
    for (int i = 0; i < n; ++i) {
        const float l = left[i] * m_makeUp;
        const float r = right[i] * m_makeUp;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        const float need = peak > m_ceiling ? m_ceiling / peak : 1.0f;

        // The least gain any frame of the last m_window frames needs.
        while (!m_minima.empty() && m_minima.back().second >= need)
            m_minima.pop_back();
        m_minima.emplace_back(m_index, need);
        while (m_minima.front().first <= m_index - m_window)
            m_minima.pop_front();
        const float least = m_minima.front().second;

        // Down at once to what is needed, back up slowly.
        m_held = std::min(least, 1.0f - (1.0f - m_held) * m_release);

        // The average of the held gain over the last m_window frames: at frame
        // m_index - m_lookAhead it is at most what that frame needs, because
        // every held gain averaged saw that frame within its minimum.
        const std::size_t slot = std::size_t(m_index % m_window);
        m_envelopeSum += double(m_held) - double(m_envelope[slot]);
        m_envelope[slot] = m_held;
        const float gain = float(m_envelopeSum / m_window);

        // The frame of m_lookAhead frames ago leaves the delay line; this one enters.
        const std::size_t oldest = std::size_t((m_index + 1) % m_window);
        m_delayLeft[slot] = l;
        m_delayRight[slot] = r;
        left[i] = m_delayLeft[oldest] * gain;
        right[i] = m_delayRight[oldest] * gain;
        ++m_index;
    }
}

} // namespace loopdeck::audio
