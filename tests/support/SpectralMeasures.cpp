#include "SpectralMeasures.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace loopdeck::audio::test {

namespace {

constexpr int kFrame = 8192;
constexpr double kTwoPi = 2 * std::numbers::pi;

// The Hann-windowed frame starting at `at`, first channel, as doubles.
std::vector<double> windowed(const std::vector<std::int16_t> &samples, int channels, std::int64_t at)
{
    std::vector<double> x(kFrame);
    for (int n = 0; n < kFrame; ++n) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * n / kFrame);
        x[std::size_t(n)] = w * samples[std::size_t((at + n) * channels)] / 32768.0;
    }
    return x;
}

// |X_k|^2 of one bin, by a Goertzel recursion.
double binPower(const std::vector<double> &x, int k)
{
    const double coeff = 2 * std::cos(kTwoPi * k / kFrame);
    double s1 = 0, s2 = 0;
    for (const double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

template <typename PerFrame>
void forFrames(std::int64_t from, std::int64_t to, PerFrame perFrame)
{
    for (std::int64_t at = from; at + kFrame <= to; at += kFrame / 2)
        perFrame(at);
}

} // namespace

std::vector<std::int16_t> twoTone(double hzA, double hzB, int rate, int channels, double seconds, double amplitude)
{
    const auto frames = std::int64_t(std::llround(seconds * rate));
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = amplitude * (std::sin(kTwoPi * hzA * t) + std::sin(kTwoPi * hzB * t));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i * channels + c)] = std::int16_t(std::lrint(v * 32767));
    }
    return out;
}

std::vector<std::int16_t> vowel(double f0, int rate, int channels, double seconds)
{
    // Resonances of an open vowel: centre and bandwidth in Hz.
    constexpr double kFormants[3][2] = {{700, 110}, {1220, 120}, {2600, 160}};
    const auto envelope = [&](double hz) {
        double g = 0;
        for (const auto &f : kFormants) {
            const double d = (hz - f[0]) / f[1];
            g += 1.0 / (1.0 + d * d);
        }
        return g;
    };
    const auto frames = std::int64_t(std::llround(seconds * rate));
    const int harmonics = int(5000 / f0);
    std::vector<double> phase(std::size_t(harmonics) + 1, 0.0);
    std::vector<double> mix(static_cast<std::size_t>(frames));
    double peak = 1e-9;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double f = f0 * (1.0 + 0.01 * std::sin(kTwoPi * 5.0 * t)); // vibrato, 5 Hz, ±17 cents
        double v = 0;
        for (int h = 1; h <= harmonics; ++h) {
            phase[std::size_t(h)] += kTwoPi * f * h / rate;
            v += envelope(f * h) / h * std::sin(phase[std::size_t(h)]);
        }
        mix[std::size_t(i)] = v;
        peak = std::max(peak, std::abs(v));
    }
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i * channels + c)] = std::int16_t(std::lrint(mix[std::size_t(i)] / peak * 0.5 * 32767));
    return out;
}

double tonePurity(const std::vector<std::int16_t> &samples, int channels, int rate,
                  std::initializer_list<double> tones, std::int64_t from, std::int64_t to, double widthHz)
{
    double sum = 0;
    int count = 0;
    forFrames(from, to, [&](std::int64_t at) {
        const std::vector<double> x = windowed(samples, channels, at);
        // Parseval: the power of all N bins is N times the frame's energy; a real
        // signal's tone is in two bins of them, at +f and -f.
        double total = 0;
        for (const double v : x)
            total += v * v;
        total *= kFrame;
        if (total <= 0)
            return;
        double near = 0;
        const double binHz = double(rate) / kFrame;
        for (const double hz : tones) {
            const int lo = std::max(1, int(std::ceil((hz - widthHz) / binHz)));
            const int hi = int(std::floor((hz + widthHz) / binHz));
            for (int k = lo; k <= hi; ++k)
                near += binPower(x, k);
        }
        sum += std::min(1.0, 2 * near / total);
        ++count;
    });
    return count ? sum / count : 0;
}

double spectralCentroid(const std::vector<std::int16_t> &samples, int channels, int rate, std::int64_t from,
                        std::int64_t to, double maxHz)
{
    const double binHz = double(rate) / kFrame;
    const int top = int(maxHz / binHz);
    double weighted = 0, power = 0;
    forFrames(from, to, [&](std::int64_t at) {
        const std::vector<double> x = windowed(samples, channels, at);
        for (int k = 1; k <= top; ++k) {
            const double p = binPower(x, k);
            weighted += p * k * binHz;
            power += p;
        }
    });
    return power > 0 ? weighted / power : 0;
}

} // namespace loopdeck::audio::test
