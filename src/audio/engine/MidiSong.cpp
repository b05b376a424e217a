#include "audio/engine/MidiSong.h"

#include <algorithm>
#include <cstring>

namespace loopdeck::audio {

namespace {

enum class Kind : std::uint8_t { None, Channel, Sysex, Tempo, TimeSignature, KeySignature, Lyric, Text, End };

// An event as a track gives it, before the tracks are merged and timed.
struct RawEvent
{
    std::uint64_t tick = 0;
    Kind kind = Kind::None;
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

// Reads one track's events one at a time, straight from the file's bytes, so
// the tracks are merged without holding any of them in memory. A track that
// breaks off ends with the events before the break.
class TrackReader
{
public:
    TrackReader(const std::uint8_t *data, std::size_t pos, std::size_t end)
        : m_data(data), m_pos(pos), m_end(end)
    {
    }

    // The next event that matters to the song (meta events it does not use are
    // passed over); false at the track's end.
    bool next(RawEvent &ev)
    {
        while (!m_done) {
            if (readOne(ev))
                return true;
        }
        return false;
    }

private:
    // One event; false when it is not kept (or the track ended: m_done).
    bool readOne(RawEvent &ev)
    {
        const std::uint8_t *data = m_data;
        std::size_t &pos = m_pos;
        const std::size_t end = m_end;
        std::uint32_t delta = 0;
        if (pos >= end || !readVlq(data, pos, end, delta) || pos >= end)
            return stop();
        m_tick += delta;
        ev = RawEvent{};
        ev.tick = m_tick;
        std::uint8_t status = data[pos];
        if (status < 0x80) {
            if (!m_running)
                return stop(); // data byte with no status to run on: the rest is not readable
            status = m_running;
        } else {
            ++pos;
        }
        if (status < 0xF0) {
            m_running = status;
            const std::uint8_t type = status & 0xF0;
            const int count = (type == 0xC0 || type == 0xD0) ? 1 : 2;
            if (end - pos < std::size_t(count))
                return stop();
            if (data[pos] >= 0x80 || (count == 2 && data[pos + 1] >= 0x80))
                return stop();
            ev.kind = Kind::Channel;
            ev.status = status;
            ev.data1 = data[pos];
            ev.data2 = count == 2 ? data[pos + 1] : 0;
            pos += std::size_t(count);
            return true;
        }
        if (status == 0xFF) {
            // Meta events should cancel running status, but many files carry it over
            // them (lyrics between notes); no reader that plays them refuses that.
            if (pos >= end)
                return stop();
            const std::uint8_t type = data[pos++];
            std::uint32_t length = 0;
            if (!readVlq(data, pos, end, length) || end - pos < length)
                return stop();
            ev.offset = std::uint32_t(pos);
            ev.length = length;
            pos += length;
            switch (type) {
            case 0x51:
                if (length != 3)
                    return false;
                ev.kind = Kind::Tempo;
                ev.tempo = std::uint32_t(data[ev.offset]) << 16 | std::uint32_t(data[ev.offset + 1]) << 8
                           | data[ev.offset + 2];
                return ev.tempo > 0;
            case 0x58:
                // nn dd cc bb: the denominator is 2^dd; beyond a 64th note it is not a meter.
                if (length < 2 || data[ev.offset] == 0 || data[ev.offset + 1] > 6)
                    return false;
                ev.kind = Kind::TimeSignature;
                ev.data1 = data[ev.offset];
                ev.data2 = data[ev.offset + 1];
                return true;
            case 0x59:
                if (length < 2 || std::int8_t(data[ev.offset]) < -7 || std::int8_t(data[ev.offset]) > 7
                    || data[ev.offset + 1] > 1)
                    return false;
                ev.kind = Kind::KeySignature;
                ev.data1 = data[ev.offset];
                ev.data2 = data[ev.offset + 1];
                return true;
            case 0x05: ev.kind = Kind::Lyric; return true;
            case 0x01: ev.kind = Kind::Text; return true;
            case 0x2F:
                ev.kind = Kind::End;
                m_done = true;
                return true;
            default: return false;
            }
        }
        if (status == 0xF0 || status == 0xF7) {
            m_running = 0; // system exclusive cancels running status
            std::uint32_t length = 0;
            if (!readVlq(data, pos, end, length) || end - pos < length)
                return stop();
            const std::size_t body = pos;
            pos += length;
            if (status != 0xF0)
                return false;
            // The synthesizer takes the body without the framing bytes.
            ev.kind = Kind::Sysex;
            ev.status = 0xF0;
            ev.offset = std::uint32_t(body);
            ev.length = length > 0 && data[body + length - 1] == 0xF7 ? length - 1 : length;
            return true;
        }
        return stop(); // a system common or real-time status has no place in a file
    }

    bool stop()
    {
        m_done = true;
        return false;
    }

    const std::uint8_t *m_data;
    std::size_t m_pos;
    std::size_t m_end;
    std::uint64_t m_tick = 0;
    std::uint8_t m_running = 0; // running status starts empty in every track
    bool m_done = false;
};

// The tracks' events in time order, equal ticks in file order (the earlier
// track first, then the track's own order): a merge of the tracks, each read
// as it goes, so no list of every raw event is ever made.
class TrackMerge
{
public:
    explicit TrackMerge(std::vector<TrackReader> readers)
        : m_readers(std::move(readers))
    {
        m_heads.resize(m_readers.size());
        for (std::size_t i = 0; i < m_readers.size(); ++i)
            if (m_readers[i].next(m_heads[i]))
                m_heap.push_back(i);
        std::make_heap(m_heap.begin(), m_heap.end(), later());
    }

    // The next event and the index of its track.
    bool next(RawEvent &ev, std::size_t &track)
    {
        if (m_heap.empty())
            return false;
        std::pop_heap(m_heap.begin(), m_heap.end(), later());
        track = m_heap.back();
        ev = m_heads[track];
        if (m_readers[track].next(m_heads[track]))
            std::push_heap(m_heap.begin(), m_heap.end(), later());
        else
            m_heap.pop_back();
        return true;
    }

private:
    // The heap's order: the event that comes later sorts lower.
    struct Later
    {
        const std::vector<RawEvent> *heads;
        bool operator()(std::size_t a, std::size_t b) const
        {
            const std::uint64_t ta = (*heads)[a].tick, tb = (*heads)[b].tick;
            return ta != tb ? ta > tb : a > b;
        }
    };
    Later later() const { return Later{&m_heads}; }

    std::vector<TrackReader> m_readers;
    std::vector<RawEvent> m_heads;
    std::vector<std::size_t> m_heap;
};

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

    std::vector<TrackReader> readers;
    std::size_t pos = 8 + be32(p + 4);
    while (readers.size() < trackCount && pos < n && n - pos >= 8) {
        const std::uint32_t length = be32(p + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t bodyEnd = length > n - body ? n : body + length;
        if (std::memcmp(p + pos, "MTrk", 4) == 0)
            readers.emplace_back(p, body, bodyEnd);
        pos = bodyEnd;
    }
    if (readers.empty()) {
        result.error = "the MIDI file has no tracks";
        return result;
    }

    MidiSong &song = result.song;
    song.tracksRead = int(readers.size());
    // A first walk counts what is kept, so the lists are made at their size once
    // (a dense file has tens of millions of events) and finds whether lyric
    // events exist and whether this is a karaoke file, which decide what the
    // texts are.
    bool karaoke = false;
    bool hasLyricEvents = false;
    std::size_t eventCount = 0;
    std::size_t sysexCount = 0;
    std::size_t sysexBytes = 0;
    // Lyric events, and text events, per track: the words are one track's (a
    // file may carry a second, partial copy in another track, whose syllables
    // would land in the middle of the first's).
    std::vector<std::size_t> lyricsOf(readers.size()), textsOf(readers.size());
    {
        TrackMerge merge(readers);
        RawEvent ev;
        std::size_t track = 0;
        while (merge.next(ev, track)) {
            eventCount += ev.kind == Kind::Channel || ev.kind == Kind::Sysex;
            if (ev.kind == Kind::Sysex) {
                ++sysexCount;
                sysexBytes += ev.length;
            }
            karaoke = karaoke || (ev.kind == Kind::Text && isKaraokeTag(p + ev.offset, ev.length));
            hasLyricEvents = hasLyricEvents || ev.kind == Kind::Lyric;
            if (ev.kind == Kind::Lyric)
                ++lyricsOf[track];
            if (ev.kind == Kind::Text && ev.length > 0 && p[ev.offset] != '@')
                ++textsOf[track];
        }
    }
    const std::vector<std::size_t> &wordCounts = hasLyricEvents ? lyricsOf : textsOf;
    const std::size_t wordsTrack =
        std::size_t(std::max_element(wordCounts.begin(), wordCounts.end()) - wordCounts.begin());
    song.events.reserve(eventCount);
    song.sysex.reserve(sysexCount);
    song.sysexData.reserve(sysexBytes);

    const std::uint64_t capAccum =
        std::uint64_t(kMaxSongFrames) / multiplier * divisor + std::uint64_t(kMaxSongFrames) % multiplier * divisor / multiplier;
    std::uint64_t accum = 0;
    std::uint64_t lastTick = 0;
    std::uint64_t tempo = 500000; // 120 beats per minute until the file says otherwise
    bool anyNote = false;
    if (!smpte) {
        song.ticksPerQuarter = division;
        song.tempoMap.push_back({0, 0, std::uint32_t(tempo)});
    }
    TrackMerge merge(std::move(readers));
    RawEvent ev;
    std::size_t track = 0;
    while (merge.next(ev, track)) {
        const std::uint64_t weight = smpte ? 1 : tempo;
        const std::uint64_t delta = ev.tick - lastTick;
        if (delta > (capAccum - accum) / weight) {
            song.capped = true;
            break;
        }
        accum += delta * weight;
        lastTick = ev.tick;
        song.endTick = ev.tick;
        const std::int64_t frame =
            std::int64_t(accum / divisor * multiplier + accum % divisor * multiplier / divisor);
        song.endFrame = std::max(song.endFrame, frame);
        switch (ev.kind) {
        case Kind::Channel:
            anyNote = anyNote || ((ev.status & 0xF0) == 0x90 && ev.data2 > 0);
            song.events.push_back({std::uint32_t(frame), ev.status, ev.data1, ev.data2});
            break;
        case Kind::Sysex:
            song.sysex.push_back({std::uint32_t(song.sysexData.size()), ev.length});
            song.sysexData.insert(song.sysexData.end(), p + ev.offset, p + ev.offset + ev.length);
            song.events.push_back({std::uint32_t(frame), 0xF0, 0, 0});
            break;
        case Kind::Tempo:
            tempo = ev.tempo;
            if (!smpte) {
                // A later change at the same tick replaces the earlier one.
                if (song.tempoMap.back().tick == ev.tick)
                    song.tempoMap.back() = {ev.tick, accum, ev.tempo};
                else
                    song.tempoMap.push_back({ev.tick, accum, ev.tempo});
            }
            break;
        case Kind::TimeSignature:
            if (!smpte)
                song.timeSignatures.push_back({ev.tick, ev.data1, 1 << ev.data2});
            break;
        case Kind::KeySignature:
            if (!smpte)
                song.keySignatures.push_back({ev.tick, int(std::int8_t(ev.data1)), ev.data2 == 1});
            break;
        case Kind::Lyric:
        case Kind::Text:
            if ((ev.kind == Kind::Lyric) == hasLyricEvents && (hasLyricEvents || karaoke) && ev.length > 0
                && p[ev.offset] != '@' && track == wordsTrack)
                song.lyrics.push_back({frame, std::string(reinterpret_cast<const char *>(p + ev.offset), ev.length)});
            break;
        case Kind::End:
        case Kind::None:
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

std::int64_t frameAtTick(const MidiSong &song, std::uint64_t tick)
{
    if (song.ticksPerQuarter <= 0 || song.tempoMap.empty())
        return 0;
    auto after = std::upper_bound(song.tempoMap.begin(), song.tempoMap.end(), tick,
                                  [](std::uint64_t t, const MidiTempoChange &c) { return t < c.tick; });
    const MidiTempoChange &change = *(after == song.tempoMap.begin() ? after : after - 1);
    const std::uint64_t divisor = std::uint64_t(song.ticksPerQuarter) * 1000000;
    const std::uint64_t multiplier = kMidiRate;
    // Past two hours a song is cut; so is the arithmetic, before it could overflow.
    const std::uint64_t capAccum = std::uint64_t(kMaxSongFrames) / multiplier * divisor;
    const std::uint64_t delta = tick - std::min(tick, change.tick);
    std::uint64_t accum = change.accum;
    if (delta > (capAccum - std::min(capAccum, accum)) / change.microsPerQuarter)
        return kMaxSongFrames;
    accum += delta * change.microsPerQuarter;
    return std::int64_t(accum / divisor * multiplier + accum % divisor * multiplier / divisor);
}

} // namespace loopdeck::audio
