#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A source of decoded audio: 16-bit signed samples, channels interleaved, at the
// file's own sample rate and channel count. Positions and lengths are bytes of that
// decoded form (one frame = channels x 2 bytes), the unit every player position uses.
//
// Threads: a stream is used by one thread at a time (the feeder thread of the tempo
// stream that owns it, the waveform scanner, or an offline caller). It is not
// thread-safe and needs no lock because it is never shared.

namespace loopdeck::audio {

// The most channels a stream may have: the engine keeps a frame of each on the
// stack.
constexpr int kMaxChannels = 8;

struct ChannelInfo
{
    int rate = 0;     // frames per second
    int channels = 0; // 1 … kMaxChannels

    int bytesPerFrame() const { return channels * 2; }
    bool operator==(const ChannelInfo &) const = default;
};

class DecodeStream
{
public:
    virtual ~DecodeStream() = default;

    // False for the null stream that stands for a file that could not be opened;
    // every call on it fails quietly (length 0, reads nothing, seeks refused).
    virtual bool isValid() const = 0;
    virtual ChannelInfo info() const = 0;

    // The exact decoded length in bytes, known from the moment the stream exists.
    virtual std::int64_t length() const = 0;

    // Moves to a byte position, aligned down to a whole frame. The samples read after
    // a seek to S equal those a linear decode yields at S. Refused (false, position
    // unchanged) when the position is negative or beyond the length.
    virtual bool seek(std::int64_t bytePosition) = 0;

    // The byte position of the next frame read() will deliver.
    virtual std::int64_t position() const = 0;

    // Reads up to maxFrames frames into dst (maxFrames x channels samples). Returns
    // the frames delivered: fewer only at the end of the stream, 0 at the end, -1 on
    // a decoding failure that cannot be skipped.
    virtual int read(std::int16_t *dst, int maxFrames) = 0;

    // Starts, in the background, whatever makes later seeks far into the file fast
    // (the seek index of raw MPEG audio). Meant for the stream a user plays and
    // seeks in, right after it opened; streams read straight through (waveform
    // scan, length measuring, export) need not call it. Seeks are exact with or
    // without it, only slower before the background work has reached them.
    virtual void prepareSeeks() {}

    // Why a null stream's file could not be opened, in words for the user; empty
    // when there is nothing more to say than that it did not open.
    virtual std::string failureReason() const { return {}; }

    // A read may wait for audio that is still being made (a MIDI file renders on
    // its own thread and can fall far behind a dense piece). Once *flag is true,
    // such a wait gives up within a few milliseconds and read() returns -1, so
    // whoever owns the reading thread can stop it without waiting for the audio.
    // Set on the reading thread before reading; the flag must outlive the
    // stream's reads. Streams whose reads never wait ignore it.
    virtual void setInterrupt(const std::atomic<bool> *flag) { (void)flag; }

    // Frames that could not be decoded (a damaged part of the file) and were
    // read as silence so far. A damaged file keeps the timeline and the length
    // it had at open: what cannot be decoded is concealed, never cut out.
    virtual std::int64_t concealedFrames() const { return 0; }
};

// A stream that stands for a file that could not be opened.
std::unique_ptr<DecodeStream> makeNullStream(std::string reason = {});

} // namespace loopdeck::audio
