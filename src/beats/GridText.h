#pragma once

#include "beats/BeatGrid.h"

#include <QString>

// What the player row says of the grid: the tempo as it is and as it sounds at
// the current speed, the key as it is and as it sounds through the pitch shift.
// Any thread.

namespace loopdeck::beats {

// "120 BPM", "120 BPM · 90 at 75 %" when the speed is not 100 %, "No steady
// beat found" for a grid without beats. speedRatio: 0.75 plays at 75 %.
QString tempoCaption(const BeatGrid &grid, double speedRatio);

// "A minor", "A minor · B minor at +2" when the pitch is shifted (by the
// nearest semitone; a fine tune shows in the shift), "A minor?" when the
// analysis is unsure; empty without a key.
QString keyCaption(const BeatGrid &grid, double semitones);

// The key `semitones` higher (lower when negative), spelled as keyName()
// spells keys; the key itself when it cannot be read.
std::string transposedKey(const std::string &key, int semitones);

} // namespace loopdeck::beats
