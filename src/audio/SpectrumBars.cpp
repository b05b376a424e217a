#include "audio/SpectrumBars.h"

#include <algorithm>
#include <cmath>

namespace loopdeck {

namespace {

int pixels(float magnitude, int height)
{
    const double v = std::abs(double(magnitude)) * SpectrumBars::kScale;
    if (!(v < height)) // also infinity; NaN is handled below
        return std::isnan(v) ? 0 : height;
    return int(v); // truncated
}

// Rises at once to v, else sinks by `fall` but never below 0.
int follow(int now, int v, int fall)
{
    return v >= now ? v : std::max(0, now - fall);
}

} // namespace

SpectrumBars::SpectrumBars(int height)
    : m_height(std::max(0, height))
{
}

void SpectrumBars::update(const float *bins)
{
    for (int i = 0; i < kCount; ++i) {
        const int v = pixels(bins[kFirstBin + i], m_height);
        m_peaks[std::size_t(i)] = follow(m_peaks[std::size_t(i)], v, kPeakFall);
        m_bars[std::size_t(i)] = follow(m_bars[std::size_t(i)], v, kBarFall);
    }
}

void SpectrumBars::fall()
{
    const std::array<float, kBinsNeeded> silence{};
    update(silence.data());
}

} // namespace loopdeck
