#pragma once

#include <array>

namespace loopdeck {

// The bars and peak marks of the spectrum display, as numbers: heights in pixels
// kept from one frame to the next, so that after a loud moment a bar sinks
// kBarFall pixels a frame and its peak mark kPeakFall pixels.
//
// One bar per FFT bin from kFirstBin on (the lowest bins carry hum and the DC
// offset, and would stand up all the time); a magnitude of 1 / kScale is one pixel.
class SpectrumBars
{
public:
    static constexpr int kCount = 129;
    static constexpr int kFirstBin = 5;
    static constexpr int kBinsNeeded = kFirstBin + kCount; // of the 256 a 512-point FFT gives
    static constexpr double kScale = 500;
    static constexpr int kBarFall = 3;
    static constexpr int kPeakFall = 1;

    // height: the tallest bar, in pixels (the area's height).
    explicit SpectrumBars(int height);

    // One frame: `bins` holds at least kBinsNeeded magnitudes (a full-scale sine at
    // a bin's centre reads 1). A bin that is not a finite number reads as silence.
    void update(const float *bins);
    // A frame of silence, the same as update() with zero magnitudes.
    void fall();

    int height() const { return m_height; }
    int bar(int i) const { return m_bars[std::size_t(i)]; }
    int peak(int i) const { return m_peaks[std::size_t(i)]; }

private:
    int m_height;
    std::array<int, kCount> m_bars{};
    std::array<int, kCount> m_peaks{};
};

} // namespace loopdeck
