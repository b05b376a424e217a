#include "control/MidiMessage.h"

namespace loopdeck::control {

std::optional<MidiEdge> MidiParser::feed(const std::uint8_t *bytes, std::size_t size)
{
    if (!bytes || size == 0)
        return std::nullopt;
    std::uint8_t status = bytes[0];
    const std::uint8_t *data = bytes + 1;
    std::size_t dataSize = size - 1;
    if (status < 0x80) {
        // Running status: the data bytes of the last channel message.
        if (m_runningStatus == 0)
            return std::nullopt;
        status = m_runningStatus;
        data = bytes;
        dataSize = size;
    } else if (status >= 0xF0) {
        // System messages: SysEx, timing, song position, real time. System
        // common messages end a running status; real-time ones do not.
        if (status < 0xF8)
            m_runningStatus = 0;
        return std::nullopt;
    } else {
        m_runningStatus = status;
    }
    for (std::size_t i = 0; i < dataSize; ++i)
        if (data[i] >= 0x80)
            return std::nullopt; // a status byte inside the data: damaged
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x90: // note on; velocity 0 is a note off
        if (dataSize < 2)
            return std::nullopt;
        return MidiEdge{MidiTrigger::Kind::Note, channel, data[0], data[1] > 0};
    case 0x80:
        if (dataSize < 2)
            return std::nullopt;
        return MidiEdge{MidiTrigger::Kind::Note, channel, data[0], false};
    case 0xB0: {
        if (dataSize < 2)
            return std::nullopt;
        const int bit = channel * 128 + data[0];
        const bool wasDown = m_controllerDown[std::size_t(bit / 8)] & (1u << (bit % 8));
        const bool down = data[1] >= 64;
        if (down == wasDown)
            return std::nullopt;
        if (down)
            m_controllerDown[std::size_t(bit / 8)] |= std::uint8_t(1u << (bit % 8));
        else
            m_controllerDown[std::size_t(bit / 8)] &= std::uint8_t(~(1u << (bit % 8)));
        return MidiEdge{MidiTrigger::Kind::Controller, channel, data[0], down};
    }
    case 0xC0:
        if (dataSize < 1)
            return std::nullopt;
        return MidiEdge{MidiTrigger::Kind::Program, channel, data[0], true};
    default: return std::nullopt; // aftertouch, pitch bend: nothing to press
    }
}

void MidiParser::reset()
{
    m_runningStatus = 0;
    m_controllerDown.fill(0);
}

} // namespace loopdeck::control
