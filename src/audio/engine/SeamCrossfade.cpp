#include "audio/engine/SeamCrossfade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace loopdeck::audio {

namespace {

// Sides that correlate at least this well are mixed as they are; the gain law
// alone keeps their level. Below it an alignment is sought.
constexpr float kAlignBelow = -0.3f;
// An alignment is taken when it brings the sides to this correlation (the
// smallest lag that does), else the lag with the best correlation, if that gains
// enough over none.
constexpr float kAlignedEnough = 0.3f;
constexpr float kAlignGain = 0.2f;
// The gain law needs gains of 1 / sqrt(2 (1 + r)) at the middle of the fade: this
// keeps them below 1.5 (3.5 dB) when the sides still oppose after alignment.
constexpr float kLowestCorrelation = -0.75f;
// The lag stays within a sixteenth of the fade: the ramp then changes the speed
// by at most pi / 32 (about 10 %), for a moment at the middle of the fade.
constexpr int kLagDivisor = 16;
// Correlations are taken over about this many frames, whatever the fade's length.
constexpr int kCorrelationPoints = 512;

// The raised-cosine fade: 0 at the first frame, 1 after the last.
double riseAt(int i, int n)
{
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (double(i) + 0.5) / double(n));
}

// The weighted normalised correlation of two signals, summed frame by frame.
struct Correlation
{
    double cross = 0, first = 0, second = 0;

    void add(double weight, double x, double y)
    {
        cross += weight * x * y;
        first += weight * x * x;
        second += weight * y * y;
    }
    bool defined() const { return first > 0 && second > 0; }
    double value() const { return cross / std::sqrt(first * second); }
};

} // namespace

SeamCrossfade::SeamCrossfade(int channels, int maxFrames)
    : m_channels(std::max(1, channels))
    , m_maxFrames(std::max(1, maxFrames))
    , m_weight(std::size_t(m_maxFrames))
    , m_out(std::size_t(m_maxFrames) * std::size_t(m_channels))
    , m_in(std::size_t(m_maxFrames) * std::size_t(m_channels))
    , m_frame(std::size_t(m_channels))
{
}

int SeamCrossfade::marginFor(int n)
{
    return std::max(0, n) / kLagDivisor + 4;
}

float SeamCrossfade::correlationAtLag(const float *outgoing, const float *incoming, int n, int lag) const
{
    // The outgoing side half the lag ahead, the incoming side half behind: the
    // pairs stand where the ramp puts them at the middle of the fade.
    const int ahead = lag / 2;
    const int behind = lag - ahead;
    const int margin = marginFor(n);
    const int outFrames = n + margin;
    const int step = std::max(1, n / kCorrelationPoints);
    Correlation sides;
    for (int i = 0; i < n; i += step) {
        const int o = i + ahead;
        const int k = margin + i - behind;
        if (o < 0 || o >= outFrames || k < 0 || k >= outFrames)
            continue;
        const double h = m_weight[std::size_t(i)];
        for (int c = 0; c < m_channels; ++c)
            sides.add(h, outgoing[std::size_t(o) * m_channels + c], incoming[std::size_t(k) * m_channels + c]);
    }
    return sides.defined() ? float(sides.value()) : 1.0f;
}

void SeamCrossfade::readAt(const float *side, int frames, double position)
{
    // Catmull-Rom between the four nearest frames; exact on whole frames.
    const auto base = std::int64_t(std::floor(position));
    const auto t = float(position - double(base));
    const auto at = [&](std::int64_t f, int c) {
        return side[std::size_t(std::clamp<std::int64_t>(f, 0, frames - 1)) * m_channels + c];
    };
    for (int c = 0; c < m_channels; ++c) {
        const float p0 = at(base - 1, c), p1 = at(base, c), p2 = at(base + 1, c), p3 = at(base + 2, c);
        m_frame[std::size_t(c)] = p1 + 0.5f * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    }
}

void SeamCrossfade::join(const float *outgoing, int outgoingAfter, const float *incoming, int incomingBefore, int n,
                         float *dst)
{
    n = std::clamp(n, 0, m_maxFrames);
    if (n == 0)
        return;
    const int ch = m_channels;
    for (int i = 0; i < n; ++i) {
        const double w = riseAt(i, n);
        m_weight[std::size_t(i)] = float(w * (1.0 - w));
    }

    // The lag: none unless the sides oppose and a small one brings them together.
    const int margin = marginFor(n);
    const int widest = n / kLagDivisor;
    const int highest = std::min({widest, outgoingAfter - 3, incomingBefore - 2});
    int lag = 0;
    const float none = correlationAtLag(outgoing, incoming, n, 0);
    if (none < kAlignBelow) {
        int best = 0;
        float bestCorrelation = none;
        for (int k = 1; k <= widest && bestCorrelation < kAlignedEnough; ++k) {
            for (const int candidate : {k, -k}) {
                if (candidate > highest && candidate > 0)
                    continue; // past a file end there is nothing to read ahead
                const float r = correlationAtLag(outgoing, incoming, n, candidate);
                if (r > bestCorrelation) {
                    bestCorrelation = r;
                    best = candidate;
                }
            }
        }
        if (bestCorrelation >= none + kAlignGain)
            lag = best;
    }

    // Both sides follow the same lag ramp, so they stay `lag` frames apart through
    // the fade while the first outgoing frame and the last incoming one stay
    // where they are. The ramp has the fade's shape: no kink at either end.
    const int sideFrames = n + margin;
    for (int i = 0; i < n; ++i) {
        const double s = riseAt(i, n);
        readAt(outgoing, sideFrames, double(i) + lag * s);
        std::copy(m_frame.begin(), m_frame.end(), m_out.begin() + std::ptrdiff_t(i) * ch);
        readAt(incoming, sideFrames, double(margin + i) - lag * (1.0 - s));
        std::copy(m_frame.begin(), m_frame.end(), m_in.begin() + std::ptrdiff_t(i) * ch);
    }

    // The correlation of the sides as they are mixed, weighted to the middle of
    // the fade where both count.
    Correlation sides;
    for (int i = 0; i < n; ++i) {
        const double h = m_weight[std::size_t(i)];
        for (int c = 0; c < ch; ++c)
            sides.add(h, m_out[std::size_t(i) * ch + c], m_in[std::size_t(i) * ch + c]);
    }
    const double r = sides.defined() ? std::clamp(sides.value(), double(kLowestCorrelation), 1.0) : 1.0;

    // With d = 1/2 - rise running from 1/2 to -1/2, the gains a = e + d (outgoing)
    // and b = e - d (incoming) keep a^2 + b^2 + 2 r a b = 1 when
    // e = sqrt(1 / (2 (1 + r)) - (1 - r) / (1 + r) d^2): equal gain (the plain
    // raised cosine) for r = 1, equal power for r = 0.
    for (int i = 0; i < n; ++i) {
        const double d = 0.5 - riseAt(i, n);
        const double e = std::sqrt(std::max(0.0, 1.0 / (2.0 * (1.0 + r)) - (1.0 - r) / (1.0 + r) * d * d));
        const auto a = float(e + d);
        const auto b = float(e - d);
        for (int c = 0; c < ch; ++c) {
            const std::size_t k = std::size_t(i) * ch + c;
            dst[k] = m_out[k] * a + m_in[k] * b;
        }
    }
    m_lastLag = lag;
    m_lastCorrelation = float(r);
}

} // namespace loopdeck::audio
