#pragma once

#include <algorithm>
#include <cstdint>

namespace loopdeck {

// One frame of 16-bit output as the two sides the output plays it on: mono on
// both, two channels as they are, more channels mixed down (even channels to
// the left, odd ones to the right, each side scaled to the channels it takes).
inline void stereoOf(const std::int16_t *frame, int channels, int &left, int &right)
{
    if (channels == 1) {
        left = right = frame[0];
        return;
    }
    if (channels == 2) {
        left = frame[0];
        right = frame[1];
        return;
    }
    int l = 0, r = 0;
    for (int c = 0; c < channels; ++c)
        (c % 2 == 0 ? l : r) += frame[c];
    const int share = (channels - channels % 2) / 2; // channels on each side, the odd one out aside
    left = std::clamp(l / share, -32768, 32767);
    right = std::clamp(r / share, -32768, 32767);
}

} // namespace loopdeck
