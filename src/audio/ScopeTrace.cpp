/*
 * Turns PCM samples into one vertical offset per pixel column, reading missing samples as silence.
 */
#include "audio/ScopeTrace.h"

#include "audio/StereoMix.h"

namespace loopdeck {

void ScopeTrace::update(const std::int16_t *pcm, int frames, int channels)
{
    const int have = channels > 0 ? std::max(0, std::min(frames, framesWanted(channels))) : 0;
    for (int i = 0; i < kPoints; ++i) {
        int low = 0, high = 0;
        if (channels == 1) {
            if (2 * i < have)
                low = pcm[2 * i];
            if (2 * i + 1 < have)
                high = pcm[2 * i + 1];
        } else if (i < have) {
            stereoOf(pcm + std::size_t(i) * std::size_t(channels), channels, low, high);
        }
        // Two samples of 32767 sum to 65534, giving 74.99, truncated to 74; two of -32768 give
        // -75.
        m_offsets[std::size_t(i)] = int(double(low + high) / 131070.0 * kScale);
    }
}

} // namespace loopdeck
