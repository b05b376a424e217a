#pragma once

#include <array>

struct fftwf_plan_s;

namespace loopdeck::audio {

class OutputMonitor;

// Magnitudes of a 512-point FFT (Hann window, channels mixed) of the most recent
// output of a stream, for spectrum displays. Bin k is k * rate / 512 Hz; a full
// scale sine at a bin's centre reads 1.
//
// The FFTW plan is made once, by the constructor, and destroyed by the
// destructor: FFTW's planner is not thread-safe, so both take a lock shared by
// every Spectrum, and neither belongs on the audio thread.
//
// Threads: magnitudes() from any thread, several at once: it only executes the
// plan (which FFTW allows concurrently) on buffers of its own, and it neither
// allocates nor locks.
class Spectrum
{
public:
    static constexpr int kSize = 512;
    static constexpr int kBins = kSize / 2;

    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum &) = delete;
    Spectrum &operator=(const Spectrum &) = delete;

    // Writes kBins magnitudes of the last kSize frames of `monitor`; while fewer
    // have been published, the rest of the window reads as silence. False (and
    // zeros) when the monitor has no channels.
    bool magnitudes(const OutputMonitor &monitor, float *bins) const;

private:
    fftwf_plan_s *m_plan = nullptr;
    std::array<double, kSize> m_window{};  // Hann
    double m_windowSum = 0;
};

} // namespace loopdeck::audio
