#pragma once

namespace loopdeck::audio {

class TempoStream;

// What a play-mode TempoStream needs of the engine that plays it: the rate the
// output runs at, a slot in the feeder's list of streams, and a nudge when the
// stream has something new to render. AudioEngine is the one implementation; the
// stream knows no more of the engine than this.
//
// Threads: as AudioEngine states for each (the UI thread, except wake(), which a
// sync callback may also reach through TempoStream::setPosition).
class PlaybackHost
{
public:
    virtual ~PlaybackHost() = default;

    // Frames per second of what the output takes from the stream.
    virtual int rate() const = 0;
    // The stream came or was played: the feeder renders it from now on.
    virtual void attach(TempoStream *stream) = 0;
    // The stream goes: returns once no pass of the feeder or the output holds it.
    virtual void detach(TempoStream *stream) = 0;
    // Something changed (played, moved): the feeder looks again soon.
    virtual void wake() = 0;
};

} // namespace loopdeck::audio
