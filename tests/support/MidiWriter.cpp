/*
 * Builds MIDI files in memory and writes them to disk. Each MidiTrack call goes through event(),
 * which puts the delta time before the bytes and remembers the tick; midiFile() then wraps the
 * collected bytes in chunks. No end-of-track event is added, so a caller that wants one calls
 * end() last.
 */
#include "MidiWriter.h"

#include <fstream>

namespace loopdeck::test {

namespace {

// Variable-length quantity: seven bits per byte, highest group first, with the top bit set on all
// but the last. 480 splits into 0x60 and 3, and comes out as 83 60. Five groups are enough for 32
// bits, and zero still gives one byte.
void vlq(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = std::uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back(std::uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

// Big-endian, cut to the given number of bytes: 480 in two bytes is 01 E0.
void be(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

} // namespace

MidiTrack &MidiTrack::event(std::uint32_t tick, std::vector<std::uint8_t> bytes)
{
    // The subtraction is unsigned, so a tick below the previous one would wrap to a huge delta.
    vlq(m_bytes, tick - m_tick);
    m_tick = tick;
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

MidiTrack &MidiTrack::noteOn(std::uint32_t tick, int channel, int key, int velocity)
{
    return event(tick, {std::uint8_t(0x90 | channel), std::uint8_t(key), std::uint8_t(velocity)});
}

MidiTrack &MidiTrack::noteOff(std::uint32_t tick, int channel, int key)
{
    return event(tick, {std::uint8_t(0x80 | channel), std::uint8_t(key), 64});
}

MidiTrack &MidiTrack::program(std::uint32_t tick, int channel, int program)
{
    return event(tick, {std::uint8_t(0xC0 | channel), std::uint8_t(program)});
}

// The three data bytes hold the low 24 bits: 500000 microseconds (120 beats per minute) becomes 07
// A1 20.
MidiTrack &MidiTrack::tempo(std::uint32_t tick, std::uint32_t micros)
{
    return event(tick, {0xFF, 0x51, 0x03, std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)});
}

MidiTrack &MidiTrack::meta(std::uint32_t tick, std::uint8_t type, const std::string &data)
{
    std::vector<std::uint8_t> bytes{0xFF, type};
    vlq(bytes, std::uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return event(tick, bytes);
}

MidiTrack &MidiTrack::end(std::uint32_t tick)
{
    return event(tick, {0xFF, 0x2F, 0x00});
}

std::vector<std::uint8_t> midiFile(const std::vector<MidiTrack> &tracks, std::uint16_t division, std::uint16_t format)
{
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
    be(out, 6, 4);
    be(out, format, 2);
    be(out, std::uint32_t(tracks.size()), 2);
    be(out, division, 2);
    for (const MidiTrack &track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The length is taken from the finished track, so it matches whatever was appended.
        be(out, std::uint32_t(track.bytes().size()), 4);
        out.insert(out.end(), track.bytes().begin(), track.bytes().end());
    }
    return out;
}

std::string writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace loopdeck::test
