#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A Standard MIDI File read into one time-ordered list of events, each placed at
// the output frame (44100 Hz) where it sounds. The tempo map is walked once here,
// so the playing length is known exactly before a single sample is rendered, and
// the renderer only has to send each event when its frame comes.
//
// Reading is defensive: the file comes from outside. A track whose length runs
// past the end of the file is read up to the end; a track that breaks off in the
// middle of an event keeps the events before it; running status never carries from
// one track into the next; a file whose tempo map would run longer than
// kMaxSongFrames is cut there and marked capped. Work and memory are bounded by
// the file's size: at most one event per two bytes, eight bytes each; the
// tracks are merged as they are read, never held as a second list.
//
// Threads: a MidiSong is immutable once made and may be read from any thread.

namespace loopdeck::audio {

constexpr int kMidiRate = 44100;
// The longest song rendered: two hours. A file may ask for far more (a tempo of
// 16 s per beat with deltas of 2^28 ticks), and nobody practises along that.
constexpr std::int64_t kMaxSongFrames = std::int64_t(2) * 3600 * kMidiRate;

// Eight bytes an event: a dense file holds tens of millions of them. Frames fit
// in 32 bits because a song is cut at kMaxSongFrames.
struct MidiEvent
{
    std::uint32_t frame = 0; // where the event sounds, in output frames
    std::uint8_t status = 0; // 0x80..0xEF (channel messages) or 0xF0 (system exclusive)
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};
static_assert(kMaxSongFrames <= 0xFFFFFFFFll);

// A system exclusive message's body in MidiSong::sysexData.
struct MidiSysex
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct MidiText
{
    std::int64_t frame = 0;
    std::string text; // a lyric syllable; "/" or "\" starts a new line in karaoke files
};

// The meter of a song, as its file gives it, for a beat grid. Ticks are the
// file's own; frameAtTick() turns them into output frames.
struct MidiTempoChange
{
    std::uint64_t tick = 0;
    std::uint64_t accum = 0;                // the tempo-weighted tick sum at `tick` (see frameAtTick)
    std::uint32_t microsPerQuarter = 500000;
};

struct MidiTimeSignature
{
    std::uint64_t tick = 0;
    int numerator = 4;
    int denominator = 4; // a power of two: 4 is a quarter note
};

struct MidiKeySignature
{
    std::uint64_t tick = 0;
    int sharps = 0; // -7 (seven flats) .. 7 (seven sharps)
    bool minor = false;
};

struct MidiSong
{
    std::vector<MidiEvent> events;       // ordered by frame, file order within a frame
    std::vector<MidiSysex> sysex;        // the n-th 0xF0 event's body is sysex[n]
    std::vector<std::uint8_t> sysexData; // the bodies of the system exclusive events
    std::vector<MidiText> lyrics;        // lyric events, or the text events of a .kar file
    std::int64_t endFrame = 0;           // the last event's frame (end-of-track included)
    bool capped = false;                 // the file ran past kMaxSongFrames and was cut there
    int tracksRead = 0;

    // Ticks per quarter note; 0 when the file is timed in SMPTE frames, which
    // has no beat of its own (then the lists below are empty).
    int ticksPerQuarter = 0;
    // Every tempo change in tick order, starting with the one in force at tick 0
    // (120 BPM when the file sets none there); up to the cap when capped.
    std::vector<MidiTempoChange> tempoMap;
    std::vector<MidiTimeSignature> timeSignatures; // in tick order, as the file gives them
    std::vector<MidiKeySignature> keySignatures;
    std::uint64_t endTick = 0; // the tick of the last event read (of endFrame unless capped)
};

// The output frame of a tick, exactly as the song's events are placed (the same
// integer arithmetic). Only for a song with ticksPerQuarter > 0.
std::int64_t frameAtTick(const MidiSong &song, std::uint64_t tick);

struct MidiParseResult
{
    MidiSong song;
    std::string error; // empty when the file is a MIDI file; else why not, for the user
    bool ok() const { return error.empty(); }
};

// Reads a Standard MIDI File (also inside a RIFF "RMID" wrapper).
MidiParseResult parseMidi(const std::uint8_t *data, std::size_t size);

} // namespace loopdeck::audio
