#include "beats/MidiGrid.h"

#include "beats/GridCorrections.h"

#include <algorithm>
#include <map>

namespace loopdeck::beats {

namespace {

struct Meter
{
    int beatsPerBar = 4;
    std::uint64_t beatTicks = 0;
};

Meter meterOf(const audio::MidiTimeSignature &sig, int ticksPerQuarter)
{
    Meter m;
    const std::uint64_t noteTicks = std::uint64_t(ticksPerQuarter) * 4 / std::uint64_t(std::max(1, sig.denominator));
    const bool compound = sig.denominator >= 8 && sig.numerator > 3 && sig.numerator % 3 == 0;
    m.beatsPerBar = compound ? sig.numerator / 3 : sig.numerator;
    m.beatTicks = compound ? noteTicks * 3 : noteTicks;
    return m;
}

} // namespace

std::string keyOfSignature(const audio::MidiKeySignature &signature)
{
    // Up the circle of fifths from C: each sharp a fifth (7 semitones) higher.
    const int major = ((signature.sharps * 7) % 12 + 12) % 12;
    return signature.minor ? keyName(12 + (major + 9) % 12) : keyName(major);
}

std::optional<BeatGrid> midiGrid(const audio::MidiSong &song, std::int64_t lengthFrames)
{
    if (song.ticksPerQuarter <= 0 || song.tempoMap.empty())
        return std::nullopt;
    BeatGrid grid;
    grid.sampleRate = audio::kMidiRate;
    grid.lengthFrames = lengthFrames;
    grid.source = GridSource::Midi;
    grid.confidence = 1.0;
    const std::int64_t end = std::min(lengthFrames, song.endFrame);
    // The fastest beat a grid may have, and so the most beats the file can hold.
    const double fewestFrames = 60.0 * audio::kMidiRate / kFastestBpm;
    const std::size_t mostBeats = std::size_t(double(std::max<std::int64_t>(end, 0)) / fewestFrames) + 2;

    // Signatures at one tick: the last one the file gives counts.
    std::vector<audio::MidiTimeSignature> sigs;
    for (const audio::MidiTimeSignature &s : song.timeSignatures) {
        if (!sigs.empty() && sigs.back().tick == s.tick)
            sigs.back() = s;
        else
            sigs.push_back(s);
    }
    std::map<int, int> barsOfLength; // beats in a bar -> how many bars have that many
    audio::MidiTimeSignature current{0, 4, 4};
    std::size_t nextSig = 0;
    std::uint64_t barTick = 0;
    int bar = 1;
    for (;;) {
        while (nextSig < sigs.size() && sigs[nextSig].tick <= barTick)
            current = sigs[nextSig++];
        const Meter meter = meterOf(current, song.ticksPerQuarter);
        if (meter.beatTicks == 0)
            return std::nullopt;
        const std::uint64_t sigTick = nextSig < sigs.size() ? sigs[nextSig].tick : UINT64_MAX;
        int beatsHere = 0;
        bool ended = false;
        for (int j = 0; j < meter.beatsPerBar; ++j) {
            const std::uint64_t tick = barTick + std::uint64_t(j) * meter.beatTicks;
            if (tick >= sigTick)
                break;
            const std::int64_t frame = audio::frameAtTick(song, tick);
            if (frame >= end || tick > song.endTick) {
                ended = true;
                break;
            }
            if (grid.beats.size() >= mostBeats)
                return std::nullopt;
            grid.beats.push_back(Beat{frame, bar, j + 1});
            ++beatsHere;
        }
        if (beatsHere > 0 && !ended)
            ++barsOfLength[beatsHere];
        if (ended)
            break;
        barTick = std::min(sigTick, barTick + std::uint64_t(meter.beatsPerBar) * meter.beatTicks);
        ++bar;
    }
    // A signature change on the same tick can leave two beats on one frame at
    // a very fast tempo; a grid never has them.
    grid.beats.erase(std::unique(grid.beats.begin(), grid.beats.end(),
                                 [](const Beat &a, const Beat &b) { return a.frame == b.frame; }),
                     grid.beats.end());
    if (!barsOfLength.empty())
        grid.beatsPerBar = std::max_element(barsOfLength.begin(), barsOfLength.end(), [](const auto &a, const auto &b) {
                               return a.second < b.second;
                           })->first;
    grid.bpm = gridBpm(grid.beats, grid.sampleRate);
    if (!song.keySignatures.empty()) {
        grid.key = keyOfSignature(song.keySignatures.front());
        grid.keyCertainty = 1.0;
    }
    return grid;
}

} // namespace loopdeck::beats
