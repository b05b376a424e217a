#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace loopdeck::bench {

// Interleaved stereo 16-bit sound that looks like music to a level display: a
// few tones over quiet noise, so that every spectrum bar has something to show.
inline std::vector<std::int16_t> musicLikeStereo(int rate, int seconds)
{
    std::vector<std::int16_t> s(std::size_t(seconds) * std::size_t(rate) * 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        double v = 0.05 * noise(random);
        for (const double hz : {110.0, 220.0, 330.0, 1250.0, 3100.0})
            v += 0.12 * std::sin(2 * M_PI * hz * double(i) / rate);
        s[i * 2] = s[i * 2 + 1] = std::int16_t(std::lround(v * 32767));
    }
    return s;
}

} // namespace loopdeck::bench
