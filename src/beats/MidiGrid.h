#pragma once

#include "audio/engine/MidiSong.h"
#include "beats/BeatGrid.h"

#include <optional>

// The grid of a MIDI file, from its tempo map and time signatures: exact, no
// analysis. A beat is the time signature's beat (a quarter in 4/4 and 3/4, a
// half in 2/2, a dotted quarter in 6/8, 9/8 and 12/8), a bar starts at tick 0
// and after every bar of the signature in force; a new signature starts a new
// bar. The key is the file's first key signature.
//
// Any thread.

namespace loopdeck::beats {

// nullopt when the file gives no beat of its own (SMPTE timing) or one too
// dense to be a beat (past kFastestBpm): the caller analyses the sound instead.
// lengthFrames is the rendered stream's length (at audio::kMidiRate); beats lie
// before it and before the song's last event.
std::optional<BeatGrid> midiGrid(const audio::MidiSong &song, std::int64_t lengthFrames);

// The key of a key signature, e.g. 3 sharps minor: "F# minor".
std::string keyOfSignature(const audio::MidiKeySignature &signature);

} // namespace loopdeck::beats
