#pragma once

#include "beats/BeatGrid.h"

#include <optional>
#include <vector>

// Corrections a user makes to a grid the analysis got wrong, each one action:
// pure functions that take a grid and give the corrected one. A grid without
// beats comes back unchanged from all of them, and so does a correction that
// would leave the sensible range (a tempo outside kSlowestBpm..kFastestBpm,
// beats per bar outside 2..12).
//
// Bars are numbered the one way numberBars() describes, so a corrected grid
// reads like an analysed one. Any thread.

namespace loopdeck::beats {

inline constexpr double kSlowestBpm = 20.0;
inline constexpr double kFastestBpm = 400.0;
inline constexpr int kFewestBeatsPerBar = 2;
inline constexpr int kMostBeatsPerBar = 12;

// Renumbers the bars so that beats[downbeat] starts one and a bar starts every
// beatsPerBar beats before and after it. The first whole bar is bar 1; beats
// before it form a pickup (bar 0, counted as the last beats of a bar).
void numberBars(std::vector<Beat> &beats, std::size_t downbeat, int beatsPerBar);

// Index of the first beat that starts a bar (0 when none does).
std::size_t firstBarStart(const BeatGrid &grid);

// The tracker heard double the tempo: keeps every other beat, the bar starts
// among them.
BeatGrid halveTempo(const BeatGrid &grid);
// The tracker heard half the tempo: a beat between every two.
BeatGrid doubleTempo(const BeatGrid &grid);
// Bars start `steps` beats later (negative: earlier).
BeatGrid shiftDownbeat(const BeatGrid &grid, int steps);
// The beat nearest `frame` starts a bar; the beats stay where they are.
BeatGrid barStartsAt(const BeatGrid &grid, std::int64_t frame);
// Moves every beat by `ms` milliseconds (negative: earlier). Beats that leave
// the file are dropped; every other beat keeps its bar number.
BeatGrid nudge(const BeatGrid &grid, double ms);
// A new meter: bars of `beatsPerBar` beats from the first bar start on.
BeatGrid setBeatsPerBar(const BeatGrid &grid, int beatsPerBar);

// The tempo of tapped times (seconds, ascending): from four taps on, 60 over the
// median gap, so one late tap does not pull it. nullopt with fewer taps or a
// tempo outside kSlowestBpm..kFastestBpm.
std::optional<double> tempoFromTaps(const std::vector<double> &tapSeconds);

} // namespace loopdeck::beats
