#include "Signals.h"

#include <cmath>
#include <numbers>
#include <random>

namespace loopdeck::audio::test {

std::vector<std::int16_t> sine(double hz, int rate, int channels, double seconds, double amplitude)
{
    const auto frames = std::int64_t(std::llround(seconds * rate));
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto v = std::int16_t(std::lrint(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
        for (int c = 0; c < channels; ++c)
            out[std::size_t(i * channels + c)] = v;
    }
    return out;
}

std::vector<std::int16_t> noise(int rate, int channels, double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-20000, 20000);
    std::vector<std::int16_t> out(std::size_t(std::llround(seconds * rate)) * std::size_t(channels));
    for (auto &s : out)
        s = std::int16_t(dist(rng));
    return out;
}

std::unique_ptr<MemoryStream> memory(std::vector<std::int16_t> samples, int rate, int channels)
{
    return std::make_unique<MemoryStream>(ChannelInfo{rate, channels}, std::move(samples));
}

std::vector<std::int16_t> readFrames(TempoStream &stream, std::int64_t frames)
{
    const int ch = stream.info().channels;
    std::vector<std::int16_t> out(std::size_t(frames * ch));
    std::int64_t done = 0;
    while (done < frames) {
        const int want = int(std::min<std::int64_t>(4096, frames - done));
        const int got = stream.read(out.data() + done * ch, want * ch * 2);
        if (got <= 0)
            break;
        done += got / (ch * 2);
    }
    out.resize(std::size_t(done * ch));
    return out;
}

std::vector<std::int16_t> readAll(TempoStream &stream, std::int64_t maxFrames)
{
    return readFrames(stream, maxFrames);
}

double frequency(const std::vector<std::int16_t> &samples, int channels, int rate, std::int64_t from, std::int64_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::int64_t i = from + 1; i < to; ++i) {
        const double a = samples[std::size_t((i - 1) * channels)];
        const double b = samples[std::size_t(i * channels)];
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + (-a) / (b - a);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * rate / (last - first);
}

int largestStep(const std::vector<std::int16_t> &samples, int channels, std::int64_t from, std::int64_t to)
{
    int best = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 1); i < to; ++i)
        best = std::max(best, std::abs(int(samples[std::size_t(i * channels)]) - int(samples[std::size_t((i - 1) * channels)])));
    return best;
}

double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

} // namespace loopdeck::audio::test
