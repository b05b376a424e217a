#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Standard MIDI Files written byte by byte for tests: events at absolute ticks,
// turned into delta times; nothing is checked, so broken files can be made too.

namespace loopdeck::test {

class MidiTrack
{
public:
    // Raw event bytes (status included, or left out for running status) at `tick`;
    // ticks must not go backwards.
    MidiTrack &event(std::uint32_t tick, std::vector<std::uint8_t> bytes);
    MidiTrack &noteOn(std::uint32_t tick, int channel, int key, int velocity = 100);
    MidiTrack &noteOff(std::uint32_t tick, int channel, int key);
    MidiTrack &program(std::uint32_t tick, int channel, int program);
    MidiTrack &tempo(std::uint32_t tick, std::uint32_t microsPerQuarter);
    MidiTrack &meta(std::uint32_t tick, std::uint8_t type, const std::string &data);
    MidiTrack &end(std::uint32_t tick);

    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_tick = 0;
};

// A whole file: header (format, division) and the tracks as MTrk chunks.
std::vector<std::uint8_t> midiFile(const std::vector<MidiTrack> &tracks, std::uint16_t division = 480,
                                   std::uint16_t format = 1);

// Writes bytes to path; returns path.
std::string writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);

} // namespace loopdeck::test
