#pragma once

#include "control/Bindings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace loopdeck::control {

// A control going down or up: a key pressed or let go, a pedal (a controller)
// crossing the middle, a program change (down and up at once).
struct MidiEdge
{
    MidiTrigger::Kind kind = MidiTrigger::Kind::Note;
    int channel = 0; // 0 … 15
    int number = 0;  // 0 … 127
    bool down = true;
};

// Turns the messages of one MIDI input into edges. What is not a note, a
// controller or a program change (SysEx, clock, active sensing, pitch bend,
// undefined status bytes) gives nothing; a message cut short gives nothing; a
// message without its status byte takes the last one (running status). A
// controller counts as pressed at 64 and above and let go below, and gives an
// edge only when it crosses: a controller sent over and over at one side
// gives one edge, not one per message.
//
// Not thread-safe: one parser per input, fed by that input's thread only;
// allocates nothing.
class MidiParser
{
public:
    std::optional<MidiEdge> feed(const std::uint8_t *bytes, std::size_t size);
    void reset();

private:
    std::uint8_t m_runningStatus = 0;
    std::array<std::uint8_t, 16 * 128 / 8> m_controllerDown{}; // one bit per channel and controller
};

} // namespace loopdeck::control

#include <QMetaType>
Q_DECLARE_METATYPE(loopdeck::control::MidiEdge)
