#pragma once

#include <array>
#include <cstdint>

namespace loopdeck {

// The oscilloscope trace, as numbers: kPoints vertical offsets from the centre
// line, one per pixel column, positive downwards.
//
// It is made from the most recent kBytes of output read as 32-bit words of two
// 16-bit samples: a stereo word is one frame (left and right), a mono word two
// consecutive samples, and a stream with more channels is first mixed to stereo
// the way the output mixes it. Point i is word i: the sum of its two samples
// scaled so that full scale reaches ±kScale / 2 pixels (beyond the area, which
// cuts it off).
class ScopeTrace
{
public:
    static constexpr int kPoints = 257;
    static constexpr int kBytes = 2048;
    static constexpr int kWords = kBytes / 4;
    static constexpr double kScale = 150;

    // Frames of a stream with `channels` channels that make kBytes of output.
    static int framesWanted(int channels) { return channels == 1 ? 2 * kWords : kWords; }

    // pcm: `frames` interleaved frames of `channels` channels, oldest first (at
    // most framesWanted(channels) are used). Less than that (a stream shorter than
    // that) reads as silence after its end; no channels: a flat line.
    void update(const std::int16_t *pcm, int frames, int channels);

    int offset(int i) const { return m_offsets[std::size_t(i)]; }

private:
    std::array<int, kPoints> m_offsets{};
};

} // namespace loopdeck
