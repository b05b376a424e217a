#include "audio/engine/MidiSong.h"

#include <algorithm>
#include <cstring>

namespace loopdeck::audio {

namespace {

enum class Kind : std::uint8_t { Channel, Sysex, Tempo, Lyric, Text, End };

// An event as the track gives it, before the tracks are merged and timed.
struct RawEvent
{
    std::uint64_t tick = 0;
    std::uint32_t order = 0; // file order, so equal ticks keep it after sorting
    Kind kind = Kind::Channel;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint32_t offset = 0; // sysex, lyric, text: their bytes in the file
    std::uint32_t length = 0;
    std::uint32_t tempo = 0;  // microseconds per quarter note
};

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

// A variable-length quantity of at most four bytes; false when it does not end
// before `end` (a truncated track).
bool readVlq(const std::uint8_t *data, std::size_t &pos, std::size_t end, std::uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end)
            return false;
        const std::uint8_t b = data[pos++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false; // a fifth byte would be needed: not a valid quantity
}

// Reads one track's events into `out`. A track that breaks off keeps what came
// before the break.
void readTrack(const std::uint8_t *data, std::size_t pos, std::size_t end, std::vector<RawEvent> &out)
{
    std::uint64_t tick = 0;
    std::uint8_t running = 0; // running status starts empty in every track
    while (pos < end) {
        std::uint32_t delta = 0;
        if (!readVlq(data, pos, end, delta) || pos >= end)
            return;
        tick += delta;
        RawEvent ev;
        ev.tick = tick;
        ev.order = std::uint32_t(out.size());
        std::uint8_t status = data[pos];
        if (status < 0x80) {
            if (!running)
                return; // data byte with no status to run on: the rest is not readable
            status = running;
        } else {
            ++pos;
        }
        if (status < 0xF0) {
            running = status;
            const std::uint8_t type = status & 0xF0;
            const int count = (type == 0xC0 || type == 0xD0) ? 1 : 2;
            if (end - pos < std::size_t(count))
                return;
            if (data[pos] >= 0x80 || (count == 2 && data[pos + 1] >= 0x80))
                return;
            ev.kind = Kind::Channel;
            ev.status = status;
            ev.data1 = data[pos];
            ev.data2 = count == 2 ? data[pos + 1] : 0;
            pos += std::size_t(count);
            out.push_back(ev);
            continue;
        }
        if (status == 0xFF) {
            // Meta events should cancel running status, but many files carry it over
            // them (lyrics between notes); no reader that plays them refuses that.
            if (pos >= end)
                return;
            const std::uint8_t type = data[pos++];
            std::uint32_t length = 0;
            if (!readVlq(data, pos, end, length) || end - pos < length)
                return;
            ev.offset = std::uint32_t(pos);
            ev.length = length;
            pos += length;
            switch (type) {
            case 0x51:
                if (length == 3) {
                    ev.kind = Kind::Tempo;
                    ev.tempo = std::uint32_t(data[ev.offset]) << 16 | std::uint32_t(data[ev.offset + 1]) << 8
                               | data[ev.offset + 2];
                    if (ev.tempo > 0)
                        out.push_back(ev);
                }
                break;
            case 0x05:
                ev.kind = Kind::Lyric;
                out.push_back(ev);
                break;
            case 0x01:
                ev.kind = Kind::Text;
                out.push_back(ev);
                break;
            case 0x2F:
                ev.kind = Kind::End;
                out.push_back(ev);
                return;
            default:
                break;
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            running = 0; // system exclusive cancels running status
            std::uint32_t length = 0;
            if (!readVlq(data, pos, end, length) || end - pos < length)
                return;
            if (status == 0xF0) {
                // The synthesizer takes the body without the framing bytes.
                std::uint32_t body = length;
                if (body > 0 && data[pos + body - 1] == 0xF7)
                    --body;
                ev.kind = Kind::Sysex;
                ev.status = 0xF0;
                ev.offset = std::uint32_t(pos);
                ev.length = body;
                out.push_back(ev);
            }
            pos += length;
            continue;
        }
        return; // a system common or real-time status has no place in a file
    }
}

bool isKaraokeTag(const std::uint8_t *p, std::uint32_t length)
{
    static constexpr char kTag[] = "@KMIDI KARAOKE FILE";
    const std::size_t n = sizeof(kTag) - 1;
    return length >= n && std::memcmp(p, kTag, n) == 0;
}

} // namespace

MidiParseResult parseMidi(const std::uint8_t *data, std::size_t size)
{
    MidiParseResult result;
    // Offsets are kept in 32 bits; no MIDI file comes near 4 GB.
    if (size >= 0xFFFFFFFFu) {
        result.error = "the file is too large for a MIDI file";
        return result;
    }
    std::size_t start = 0;
    std::size_t end = size;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
        // RIFF MIDI: the Standard MIDI File is the "data" chunk.
        std::size_t pos = 12;
        bool found = false;
        while (size - pos >= 8) {
            const std::uint32_t length = std::uint32_t(data[pos + 4]) | std::uint32_t(data[pos + 5]) << 8
                                         | std::uint32_t(data[pos + 6]) << 16 | std::uint32_t(data[pos + 7]) << 24;
            if (std::memcmp(data + pos, "data", 4) == 0) {
                start = pos + 8;
                end = std::min<std::size_t>(size, start + length);
                found = true;
                break;
            }
            pos += 8 + std::size_t(length) + (length & 1);
            if (pos > size)
                break;
        }
        if (!found) {
            result.error = "the RIFF MIDI file holds no MIDI data";
            return result;
        }
    }
    const std::uint8_t *p = data + start;
    const std::size_t n = end - start;
    if (n < 14 || std::memcmp(p, "MThd", 4) != 0 || be32(p + 4) < 6) {
        result.error = "it is not a MIDI file";
        return result;
    }
    const std::uint16_t trackCount = be16(p + 10);
    const std::uint16_t division = be16(p + 12);
    if (trackCount == 0) {
        result.error = "the MIDI file has no tracks";
        return result;
    }

    // Frames of an event at accumulated time `accum`: frame = accum * M / D, where
    // accum counts ticks weighted by the tempo (microseconds per quarter note) for
    // metrical timing, or plain ticks for SMPTE timing.
    std::uint64_t multiplier = kMidiRate;
    std::uint64_t divisor = 0;
    const bool smpte = division & 0x8000;
    if (smpte) {
        const int fps = -int(std::int8_t(division >> 8));
        const std::uint64_t ticksPerFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) {
            result.error = "the MIDI file's SMPTE timing is invalid";
            return result;
        }
        if (fps == 29) { // 29.97 frames per second
            multiplier = std::uint64_t(kMidiRate) * 1001;
            divisor = ticksPerFrame * 30000;
        } else {
            divisor = ticksPerFrame * std::uint64_t(fps);
        }
    } else {
        if (division == 0) {
            result.error = "the MIDI file's timing is invalid (0 ticks per quarter note)";
            return result;
        }
        divisor = std::uint64_t(division) * 1000000;
    }

    std::vector<RawEvent> raw;
    std::size_t pos = 8 + be32(p + 4);
    int tracks = 0;
    while (tracks < trackCount && pos < n && n - pos >= 8) {
        const std::uint32_t length = be32(p + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t bodyEnd = length > n - body ? n : body + length;
        if (std::memcmp(p + pos, "MTrk", 4) == 0) {
            const std::size_t before = raw.size();
            readTrack(p, body, bodyEnd, raw);
            // Renumber in file order across tracks.
            for (std::size_t i = before; i < raw.size(); ++i)
                raw[i].order = std::uint32_t(i);
            ++tracks;
        }
        pos = bodyEnd;
    }
    if (tracks == 0) {
        result.error = "the MIDI file has no tracks";
        return result;
    }
    std::stable_sort(raw.begin(), raw.end(), [](const RawEvent &a, const RawEvent &b) { return a.tick < b.tick; });

    MidiSong &song = result.song;
    song.tracksRead = tracks;
    bool karaoke = false;
    bool hasLyricEvents = false;
    for (const RawEvent &ev : raw) {
        if (ev.kind == Kind::Text && isKaraokeTag(p + ev.offset, ev.length))
            karaoke = true;
        if (ev.kind == Kind::Lyric)
            hasLyricEvents = true;
    }

    const std::uint64_t capAccum =
        std::uint64_t(kMaxSongFrames) / multiplier * divisor + std::uint64_t(kMaxSongFrames) % multiplier * divisor / multiplier;
    std::uint64_t accum = 0;
    std::uint64_t lastTick = 0;
    std::uint64_t tempo = 500000; // 120 beats per minute until the file says otherwise
    bool anyNote = false;
    for (const RawEvent &ev : raw) {
        const std::uint64_t weight = smpte ? 1 : tempo;
        const std::uint64_t delta = ev.tick - lastTick;
        if (delta > (capAccum - accum) / weight) {
            song.capped = true;
            break;
        }
        accum += delta * weight;
        lastTick = ev.tick;
        const std::int64_t frame =
            std::int64_t(accum / divisor * multiplier + accum % divisor * multiplier / divisor);
        song.endFrame = std::max(song.endFrame, frame);
        switch (ev.kind) {
        case Kind::Channel: {
            MidiEvent out;
            out.frame = frame;
            out.status = ev.status;
            out.data1 = ev.data1;
            out.data2 = ev.data2;
            anyNote = anyNote || ((ev.status & 0xF0) == 0x90 && ev.data2 > 0);
            song.events.push_back(out);
            break;
        }
        case Kind::Sysex: {
            MidiEvent out;
            out.frame = frame;
            out.status = 0xF0;
            out.sysexOffset = std::uint32_t(song.sysexData.size());
            out.sysexLength = ev.length;
            song.sysexData.insert(song.sysexData.end(), p + ev.offset, p + ev.offset + ev.length);
            song.events.push_back(out);
            break;
        }
        case Kind::Tempo:
            tempo = ev.tempo;
            break;
        case Kind::Lyric:
        case Kind::Text:
            if ((ev.kind == Kind::Lyric) == hasLyricEvents && (hasLyricEvents || karaoke) && ev.length > 0
                && p[ev.offset] != '@')
                song.lyrics.push_back({frame, std::string(reinterpret_cast<const char *>(p + ev.offset), ev.length)});
            break;
        case Kind::End:
            break;
        }
    }
    if (song.capped)
        song.endFrame = kMaxSongFrames;
    if (!anyNote) {
        result.error = "the MIDI file holds no notes";
        song = MidiSong{};
    }
    return result;
}

} // namespace loopdeck::audio
