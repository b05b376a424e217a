/*
 * Decides whether two fingerprints come from the same recording and how far one is shifted against
 * the other. matchRecording slides the item lists past each other to find the shift with the
 * fewest differing bits, which is exact to one item. alignEnvelopes then searches around that
 * shift in the loudness curves for a finer value. In both, a positive offset means the sound comes
 * later in the second argument, so the order of the arguments matters.
 */
#include "identity/RecordingMatch.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace loopdeck {

namespace {

// The aligned items must cover most of both recordings.
constexpr double kMinCoverage = 0.8;
constexpr int kMinItems = 24; // about three seconds
// The loudness must agree over this much of the start, and this well.
constexpr int kMinOverlapMs = 3000;
constexpr double kMinCorrelation = 0.6;

} // namespace

std::optional<double> alignEnvelopes(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b,
                                     double aroundSeconds, int searchMs)
{
    const int na = int(a.size()), nb = int(b.size());
    // The search runs in whole milliseconds, the spacing of the envelope's entries.
    const int centre = int(std::lround(aroundSeconds * 1000));
    // Correlation of a[t] with b[t + d] over the overlap, both centred.
    auto correlation = [&](int d) -> std::optional<double> {
        // Keeps both t and t + d inside their vectors. With 20000 entries each, d = 100 compares t
        // from 0 to 19899, and d = -100 from 100 to 19999.
        const int from = std::max(0, -d), to = std::min(na, nb - d);
        if (to - from < kMinOverlapMs)
            return std::nullopt;
        double sa = 0, sb = 0;
        for (int t = from; t < to; ++t) {
            sa += a[std::size_t(t)];
            sb += b[std::size_t(t + d)];
        }
        // The entries are decibel steps, so a copy that is louder throughout differs by a
        // constant, which taking off the means removes.
        const double n = to - from, ma = sa / n, mb = sb / n;
        double ab = 0, aa = 0, bb = 0;
        for (int t = from; t < to; ++t) {
            const double x = a[std::size_t(t)] - ma, y = b[std::size_t(t + d)] - mb;
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // A curve without variation, such as silence, has no shape to compare and would divide by
        // zero.
        if (aa <= 0 || bb <= 0)
            return std::nullopt;
        return ab / std::sqrt(aa * bb);
    };
    std::vector<double> values;
    int best = -1;
    for (int d = centre - searchMs; d <= centre + searchMs; ++d) {
        const auto c = correlation(d);
        // Correlations lie between -1 and 1, so -2 marks a shift that could not be judged. It is
        // stored anyway, to keep index and shift in step.
        values.push_back(c.value_or(-2));
        if (c && (best < 0 || *c > values[std::size_t(best)]))
            best = int(values.size()) - 1;
    }
    if (best < 0 || values[std::size_t(best)] < kMinCorrelation)
        return std::nullopt;
    // Between the milliseconds: the vertex of the parabola through the peak.
    double fraction = 0;
    if (best > 0 && best + 1 < int(values.size())) {
        const double l = values[std::size_t(best - 1)], m = values[std::size_t(best)], r = values[std::size_t(best + 1)];
        const double denominator = l - 2 * m + r;
        // The vertex leans towards the higher neighbour: 0.80, 0.90 and 0.84 give 0.5 * -0.04 /
        // -0.16 = 0.125 ms later. A neighbour marked -2 would distort the curve, so the whole
        // millisecond stands then.
        if (l > -2 && r > -2 && denominator < 0)
            fraction = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    }
    return (centre - searchMs + best + fraction) / 1000.0;
}

std::optional<RecordingMatch> matchRecording(const AudioFingerprint &stored, const AudioFingerprint &opened)
{
    if (stored.empty() || opened.empty())
        return std::nullopt;
    const double longer = std::max(stored.seconds, opened.seconds);
    if (std::abs(stored.seconds - opened.seconds) > std::max(2.0, 0.03 * longer))
        return std::nullopt;
    const int ns = int(stored.items.size()), no = int(opened.items.size());
    const int reach = int(std::ceil(RecordingMatch::kMaxOffsetSeconds / AudioFingerprint::kItemSeconds));
    // Asks for 80 percent of the shorter list: 800 items for lists of 1000 and 1020. For 25 items
    // that would be 20, so the minimum of 24 applies.
    const int needed = std::max(kMinItems, int(std::ceil(kMinCoverage * std::min(ns, no))));
    double bestRate = 1;
    int bestShift = 0;
    for (int k = -reach; k <= reach; ++k) {
        const int from = std::max(0, -k), to = std::min(ns, no - k);
        if (to - from < needed)
            continue;
        std::int64_t bits = 0;
        for (int i = from; i < to; ++i)
            bits += std::popcount(stored.items[std::size_t(i)] ^ opened.items[std::size_t(i + k)]);
        // The share of differing bits, from 0 for identical items to 1. Dividing by the overlap
        // makes shifts of different overlap comparable.
        const double rate = double(bits) / (32.0 * (to - from));
        if (rate < bestRate) {
            bestRate = rate;
            bestShift = k;
        }
    }
    if (bestRate > RecordingMatch::kMaxErrorRate)
        return std::nullopt;
    RecordingMatch match;
    match.errorRate = bestRate;
    // A shift of 8 items, for example, is about 0.99 s.
    match.offsetSeconds = bestShift * AudioFingerprint::kItemSeconds;
    // The same decoded sound (a renamed or moved file) stands where it stood.
    if (bestShift == 0 && stored.envelope == opened.envelope && stored.items == opened.items) {
        match.refined = true;
        return match;
    }
    // The items stand an item apart at worst; the loudness looks a little further.
    const int searchMs = int(std::ceil(AudioFingerprint::kItemSeconds * 1000)) + 40;
    // When the loudness is too short or agrees too poorly, the match still holds, with its offset
    // in whole items.
    if (const auto fine = alignEnvelopes(stored.envelope, opened.envelope, match.offsetSeconds, searchMs)) {
        match.offsetSeconds = *fine;
        match.refined = true;
    }
    return match;
}

} // namespace loopdeck
