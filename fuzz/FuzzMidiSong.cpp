// MIDI files: any bytes read to a song or a reason, never a crash or a hang, and
// the song keeps its promises: events in time order, none after the end, the end
// within the longest length, sysex bodies inside their store.

#include "audio/engine/MidiSong.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace loopdeck::audio;
    const MidiParseResult result = parseMidi(data, size);
    const MidiSong &song = result.song;
    if (!result.ok() && !song.events.empty())
        std::abort();
    if (song.endFrame < 0 || song.endFrame > kMaxSongFrames)
        std::abort();
    std::int64_t last = 0;
    std::size_t sysexEvents = 0;
    for (const MidiEvent &ev : song.events) {
        if (ev.frame < last || ev.frame > song.endFrame)
            std::abort();
        last = ev.frame;
        sysexEvents += ev.status == 0xF0;
        if (ev.status < 0x80 || (ev.status >= 0xF0 && ev.status != 0xF0))
            std::abort();
    }
    if (sysexEvents != song.sysex.size())
        std::abort();
    for (const MidiSysex &body : song.sysex) {
        if (std::size_t(body.offset) + body.length > song.sysexData.size())
            std::abort();
    }
    for (const MidiText &text : song.lyrics) {
        if (text.frame < 0 || text.frame > song.endFrame)
            std::abort();
    }
    return 0;
}
