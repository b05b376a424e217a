#include "audio/engine/Spectrum.h"

#include "audio/engine/DecodeStream.h"
#include "audio/engine/OutputMonitor.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

namespace loopdeck::audio {

namespace {

// FFTW's planner (making and destroying plans) is not thread-safe.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

Spectrum::Spectrum()
{
    for (int i = 0; i < kSize; ++i) {
        m_window[std::size_t(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kSize - 1));
        m_windowSum += m_window[std::size_t(i)];
    }
    // Planned on buffers from FFTW's allocator; magnitudes() executes the plan on
    // its own buffers, aligned at least as well.
    float *in = fftwf_alloc_real(kSize);
    fftwf_complex *out = fftwf_alloc_complex(kSize / 2 + 1);
    {
        std::lock_guard lock(plannerMutex());
        m_plan = fftwf_plan_dft_r2c_1d(kSize, in, out, FFTW_ESTIMATE);
    }
    fftwf_free(in);
    fftwf_free(out);
}

Spectrum::~Spectrum()
{
    if (!m_plan)
        return;
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(m_plan);
}

bool Spectrum::magnitudes(const OutputMonitor &monitor, float *bins) const
{
    const int ch = monitor.channels();
    const bool usable = m_plan && ch > 0 && ch <= kMaxChannels;
    std::int16_t pcm[kSize * kMaxChannels];
    const int got = usable ? monitor.copyRecent(pcm, kSize) : 0;
    if (got == 0) {
        std::fill(bins, bins + kBins, 0.0f);
        return usable;
    }
    alignas(64) float in[kSize];
    alignas(64) fftwf_complex spectrum[kSize / 2 + 1];
    for (int i = 0; i < kSize; ++i) {
        float mixed = 0;
        if (i < got)
            for (int c = 0; c < ch; ++c)
                mixed += float(pcm[std::size_t(i) * ch + c]) / 32768.0f;
        in[i] = float(m_window[std::size_t(i)]) * mixed / float(ch);
    }
    fftwf_execute_dft_r2c(m_plan, in, spectrum);
    for (int k = 0; k < kBins; ++k) {
        const double re = spectrum[k][0];
        const double im = spectrum[k][1];
        bins[k] = float(2.0 * std::sqrt(re * re + im * im) / m_windowSum);
    }
    return true;
}

} // namespace loopdeck::audio
