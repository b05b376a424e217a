#include "beats/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace loopdeck::beats {

bool BeatGrid::keyIsSure() const
{
    return !key.empty() && keyCertainty >= kSureKeyThreshold;
}

std::string keyText(const BeatGrid &grid)
{
    if (grid.key.empty())
        return {};
    return grid.keyIsSure() ? grid.key : grid.key + "?";
}

std::string keyName(int index)
{
    // Spelled as most charts spell them: flats for the flat major keys and the
    // minor keys relative to them, sharps where those are usual.
    static constexpr const char *kMajor[12] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    static constexpr const char *kMinor[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
    if (index < 0 || index >= 24)
        return {};
    return index < 12 ? std::string(kMajor[index]) + " major" : std::string(kMinor[index - 12]) + " minor";
}

double gridBpm(const std::vector<Beat> &beats, int sampleRate)
{
    if (beats.size() < 2 || sampleRate <= 0)
        return 0.0;
    std::vector<std::int64_t> gaps;
    gaps.reserve(beats.size() - 1);
    for (std::size_t i = 1; i < beats.size(); ++i)
        gaps.push_back(beats[i].frame - beats[i - 1].frame);
    std::vector<std::int64_t> sorted = gaps;
    const auto mid = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), mid, sorted.end());
    const double median = double(*mid);
    if (!(median > 0))
        return 0.0;
    // A least-squares line through the beats against their count, where a gap
    // of about two medians counts two beats: beats found on a hop grid are
    // each up to half a hop off, and a line through all of them is not; a
    // skipped beat, or a first beat found late, does not pull it either.
    double n = 0.0, sumN = 0.0, sumF = 0.0, sumNN = 0.0, sumNF = 0.0;
    const double first = double(beats.front().frame);
    for (std::size_t i = 0; i < beats.size(); ++i) {
        if (i > 0)
            n += std::max(1.0, std::round(double(gaps[i - 1]) / median));
        const double f = double(beats[i].frame) - first;
        sumN += n;
        sumF += f;
        sumNN += n * n;
        sumNF += n * f;
    }
    const double count = double(beats.size());
    const double spread = sumNN - sumN * sumN / count;
    if (!(spread > 0))
        return 0.0;
    const double framesPerBeat = (sumNF - sumN * sumF / count) / spread;
    return framesPerBeat > 0 ? 60.0 * sampleRate / framesPerBeat : 0.0;
}

} // namespace loopdeck::beats
