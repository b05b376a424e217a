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
    // The mean of the gaps near the median: beats found on a hop grid are
    // quantised, so the median alone would be off by up to half a hop, while a
    // skipped or doubled beat would pull a plain mean.
    double sum = 0.0;
    int count = 0;
    for (std::int64_t g : gaps) {
        if (std::abs(double(g) - median) <= 0.1 * median) {
            sum += double(g);
            ++count;
        }
    }
    return count > 0 && sum > 0 ? 60.0 * sampleRate * count / sum : 0.0;
}

} // namespace loopdeck::beats
