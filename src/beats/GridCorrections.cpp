/*
 * Each correction copies the grid it is given and returns it as it was when the request cannot be
 * met. Changes to the beats or to the downbeat go through withBeats(), which renumbers the bars
 * and measures the tempo again; nudge() and setBeatsPerBar() leave the tempo alone. The place of
 * the bars travels between these steps as the index of one beat that starts a bar. tempoFromTaps()
 * stands apart and needs no grid.
 */
#include "beats/GridCorrections.h"

#include <algorithm>
#include <cmath>

namespace loopdeck::beats {

namespace {

// Rounds down where plain division rounds toward zero, so that indexes before the downbeat wrap
// properly: floorDiv(-1, 4) is -1, which leaves a remainder of 3. Needs a positive b.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool tempoInRange(double bpm)
{
    return bpm >= kSlowestBpm && bpm <= kFastestBpm;
}

// The grid with new beats, numbered from `downbeat`, and its tempo from them.
BeatGrid withBeats(const BeatGrid &grid, std::vector<Beat> beats, std::size_t downbeat)
{
    BeatGrid out = grid;
    // An index past the end is held to the last beat. For an empty list the 0 is not used, as
    // numberBars() returns at once.
    numberBars(beats, std::min(downbeat, beats.empty() ? 0 : beats.size() - 1), grid.beatsPerBar);
    out.beats = std::move(beats);
    out.bpm = gridBpm(out.beats, out.sampleRate);
    return out;
}

} // namespace

void numberBars(std::vector<Beat> &beats, std::size_t downbeat, int beatsPerBar)
{
    if (beats.empty() || beatsPerBar < 1)
        return;
    const std::int64_t bpb = beatsPerBar;
    // With the downbeat at index 6 and 4 beats per bar, the first bar starts at index 2. Beats 0
    // and 1 then become beats 3 and 4 of bar 0, and index 2 is beat 1 of bar 1.
    const std::int64_t first = std::int64_t(downbeat) % bpb; // the first bar start
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const std::int64_t rel = std::int64_t(i) - first;
        beats[i].beatInBar = int(rel - floorDiv(rel, bpb) * bpb) + 1;
        beats[i].bar = rel < 0 ? 0 : int(rel / bpb) + 1;
    }
}

std::size_t firstBarStart(const BeatGrid &grid)
{
    const auto it = std::find_if(grid.beats.begin(), grid.beats.end(), [](const Beat &b) { return b.startsBar(); });
    return it == grid.beats.end() ? 0 : std::size_t(it - grid.beats.begin());
}

BeatGrid halveTempo(const BeatGrid &grid)
{
    if (grid.beats.size() < 2 || !tempoInRange(grid.bpm / 2))
        return grid;
    const std::size_t down = firstBarStart(grid);
    std::vector<Beat> kept;
    kept.reserve(grid.beats.size() / 2 + 1);
    // Starting at the parity of the bar start keeps that beat in the result: a bar start at index
    // 3 keeps 1, 3, 5 and so on, and lands at index 1, which is 3 / 2.
    for (std::size_t i = down % 2; i < grid.beats.size(); i += 2)
        kept.push_back(grid.beats[i]);
    return withBeats(grid, std::move(kept), down / 2);
}

BeatGrid doubleTempo(const BeatGrid &grid)
{
    // The two-beat minimum also matters below: the last beat takes its gap from the beat before
    // it.
    if (grid.beats.size() < 2 || !tempoInRange(grid.bpm * 2))
        return grid;
    std::vector<Beat> beats;
    beats.reserve(grid.beats.size() * 2);
    for (std::size_t i = 0; i < grid.beats.size(); ++i) {
        beats.push_back(grid.beats[i]);
        std::int64_t gap = 0;
        if (i + 1 < grid.beats.size())
            gap = grid.beats[i + 1].frame - grid.beats[i].frame;
        else
            gap = grid.beats[i].frame - grid.beats[i - 1].frame; // past the last beat: its own gap
        const std::int64_t mid = grid.beats[i].frame + gap / 2;
        // A beat between two others always goes in; the one after the last beat only if it lies
        // inside the file. Its bar and beat numbers do not matter, since withBeats() numbers the
        // whole list again.
        if (mid < grid.lengthFrames || i + 1 < grid.beats.size())
            beats.push_back(Beat{mid, 0, 1});
    }
    return withBeats(grid, std::move(beats), firstBarStart(grid) * 2);
}

BeatGrid shiftDownbeat(const BeatGrid &grid, int steps)
{
    if (grid.beats.empty())
        return grid;
    const std::int64_t bpb = grid.beatsPerBar;
    const std::int64_t down = std::int64_t(firstBarStart(grid)) + steps;
    // Wraps the shifted index into the first bar, as a negative one cannot be a downbeat: bar
    // start 0 moved by -1 in a bar of 4 gives index 3.
    return withBeats(grid, grid.beats, std::size_t(down - floorDiv(down, bpb) * bpb));
}

BeatGrid barStartsAt(const BeatGrid &grid, std::int64_t frame)
{
    if (grid.beats.empty())
        return grid;
    const auto after = std::lower_bound(grid.beats.begin(), grid.beats.end(), frame,
                                        [](const Beat &b, std::int64_t f) { return b.frame < f; });
    // The search gives the first beat at or after the frame, and the beat before it wins when it
    // is as near or nearer. With beats at 100 and 200, frame 150 picks 100; a frame past the end
    // picks the last beat.
    std::size_t nearest = std::size_t(after - grid.beats.begin());
    if (nearest == grid.beats.size()
        || (nearest > 0 && frame - grid.beats[nearest - 1].frame <= grid.beats[nearest].frame - frame))
        --nearest;
    return withBeats(grid, grid.beats, nearest);
}

BeatGrid nudge(const BeatGrid &grid, double ms)
{
    if (grid.beats.empty() || !std::isfinite(ms))
        return grid;
    // Milliseconds to whole frames: 10 ms at 44100 Hz is 441 frames.
    const auto shift = std::int64_t(std::llround(ms * grid.sampleRate / 1000.0));
    BeatGrid out = grid;
    out.beats.clear();
    for (Beat b : grid.beats) {
        b.frame += shift;
        if (b.frame >= 0 && b.frame < grid.lengthFrames)
            out.beats.push_back(b);
    }
    if (out.beats.empty())
        return grid; // a nudge that would move the whole grid out of the file is no correction
    return out;
}

BeatGrid setBeatsPerBar(const BeatGrid &grid, int beatsPerBar)
{
    if (grid.beats.empty() || beatsPerBar < kFewestBeatsPerBar || beatsPerBar > kMostBeatsPerBar)
        return grid;
    BeatGrid out = grid;
    out.beatsPerBar = beatsPerBar;
    // The bar start is looked up in the old grid, whose numbers still follow the old meter.
    numberBars(out.beats, firstBarStart(grid), beatsPerBar);
    return out;
}

std::optional<double> tempoFromTaps(const std::vector<double> &tapSeconds)
{
    if (tapSeconds.size() < 4)
        return std::nullopt;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < tapSeconds.size(); ++i)
        gaps.push_back(tapSeconds[i] - tapSeconds[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const std::size_t n = gaps.size();
    // Taps at 0, 0.5, 1.0 and 1.9 s have gaps of 0.5, 0.5 and 0.9; the median 0.5 gives 120 BPM.
    // An even number of gaps averages the middle two.
    const double median = n % 2 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2;
    if (!(median > 0))
        return std::nullopt;
    const double bpm = 60.0 / median;
    if (!tempoInRange(bpm))
        return std::nullopt;
    return bpm;
}

} // namespace loopdeck::beats
