#pragma once

#include "audio/engine/DecodeStream.h"
#include "audio/engine/MidiSong.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A MIDI file as a decode stream: 44100 Hz stereo 16-bit PCM rendered through the
// soundfont (MidiSoundfont), with its exact length known at open from the tempo
// map and seeks that land on the samples of a straight render, because every
// stream of one file reads the one shared render (MidiRender).
//
// Threads: as every DecodeStream, one thread at a time per stream; streams of the
// same file may be used on different threads at once.

namespace loopdeck::audio {

class MidiRender;

class MidiStream final : public DecodeStream
{
public:
    // decayTail false: the stream ends at the song's last event, before the
    // render's tail.
    MidiStream(std::shared_ptr<MidiRender> render, bool decayTail);
    ~MidiStream() override;

    bool isValid() const override { return true; }
    ChannelInfo info() const override { return {kMidiRate, 2}; }
    std::int64_t length() const override;
    bool seek(std::int64_t bytePosition) override;
    std::int64_t position() const override { return m_frame * 4; }
    int read(std::int16_t *dst, int maxFrames) override;
    void setInterrupt(const std::atomic<bool> *flag) override { m_interrupt = flag; }

    const MidiSong &song() const;
    // The soundfont failed to load, so this stream is silent.
    bool silent() const;

private:
    std::shared_ptr<MidiRender> m_render;
    std::int64_t m_frames; // the stream's length
    std::int64_t m_frame = 0;
    const std::atomic<bool> *m_interrupt = nullptr;
};

struct MidiOpenResult
{
    std::unique_ptr<DecodeStream> stream; // a null stream with the reason on failure
    bool ok = false;
    bool cancelled = false;
};

// Opens a MIDI file (the path is UTF-8 and names a readable regular file). The
// file is read and its tempo map walked here; the rendering starts at the first
// read. decayTail keeps kDecayTailFrames after the last event; without it the
// stream ends at the last event (its samples up to there are the same). Streams
// of one file share one render either way. `cancel`, when given, ends the open
// early.
MidiOpenResult openMidiStream(const std::string &path, const std::atomic<bool> *cancel = nullptr,
                              bool decayTail = true);

// What the user should be told about an opened stream when it is a MIDI file: a
// missing soundfont (once per run) and a piece cut at the longest length. Empty
// for any other stream and when there is nothing to say.
std::string midiOpenNotice(const DecodeStream &stream);

// The lyrics of a MIDI stream (empty for any other stream).
std::vector<MidiText> midiLyricsOf(const DecodeStream &stream);

} // namespace loopdeck::audio
