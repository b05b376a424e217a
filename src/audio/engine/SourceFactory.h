#pragma once

#include "audio/engine/DecodeStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace loopdeck::audio {

// Why a file did not open as a source. The kinds are what the user is told
// apart; DecodeStream::failureReason() of the stream holds the details.
enum class OpenFailure {
    None,
    Missing,        // no such file (or a path that cannot be examined)
    NotRegularFile, // a folder, a device, a pipe, a socket
    Unreadable,     // a regular file that cannot be opened for reading
    Empty,          // a file of zero bytes
    NoAudio,        // no decoder finds audio in it
    Cancelled,      // the caller's cancel flag became true while it was opening
};

struct OpenedSource
{
    // Never null: a null stream (isValid() false) when failure is not None.
    std::unique_ptr<DecodeStream> stream;
    OpenFailure failure = OpenFailure::None;

    bool ok() const { return failure == OpenFailure::None; }
};

// How a source is opened when the caller needs it otherwise than played.
struct SourceOptions
{
    // A MIDI file keeps the decay tail after its last event, as it is played;
    // false: it ends at its last event (the rendered samples up to there are the
    // same), so a loop rendered over its end joins its passes without the tail.
    bool midiDecayTail = true;
};

// The one way to open a file for playing, scanning, measuring and rendering:
// picks the decoder by the file (MIDI by its extension, rendered through the
// soundfont; Ogg Vorbis by its content; everything else through FFmpeg). A
// source that opens has channels
// and a length above zero. path is in the file system's encoding (UTF-8 on
// Linux). Any thread; the stream returned is used by one thread at a time.
// `cancel`, when given, may be set from any thread to end a running open (or
// measurement) promptly, e.g. of a file on a hung mount or one that takes long
// to examine: the result is then Cancelled. It must outlive the call and is not
// looked at afterwards.
OpenedSource openSource(const std::string &path, const std::atomic<bool> *cancel = nullptr,
                        SourceOptions options = {});

// A file's playing length without keeping a stream: exactly the length, in frames,
// of the stream openSource(path) gives, because it is found by the same decoders
// the same way. They read lengths from the container or the encoder's header,
// count packets without decoding them, and decode only the last packets (and the
// priming the encoder recorded) where that is what fixes the exact end; no format
// is decoded whole. Any thread.
struct SourceLength
{
    std::int64_t frames = 0; // 0 when the file did not open
    int sampleRate = 0;
    OpenFailure failure = OpenFailure::None;
    std::string reason; // why it failed, in words for the user

    bool ok() const { return failure == OpenFailure::None; }
    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
};

SourceLength measureLength(const std::string &path, const std::atomic<bool> *cancel = nullptr);

// Opens a file with the general decoder (every supported extension but MIDI).
// The path is UTF-8. Never returns null: a file that cannot be opened gives a
// null stream (isValid() false) that says why. Only regular files are opened: a
// FIFO, a device or a folder is refused before anything could block on it.
// When `cancel` is given and becomes true during the open, the decoders' reads of
// the file fail, so the open ends promptly with a null stream (the flag must
// outlive the call; it is not looked at afterwards).
std::unique_ptr<DecodeStream> openDecodeStream(const std::string &path, const std::atomic<bool> *cancel = nullptr);

// Whether the path names a regular file that can be opened for reading, without
// blocking: it is examined first, then opened non-blocking and examined again.
// False with the reason otherwise.
bool isReadableRegularFile(const std::string &path, std::string *reason = nullptr);

// True when the path names a MIDI file (its extension is one isMidiExtension
// knows), which is rendered through a soundfont instead of the general decoder.
bool isMidiPath(const std::string &path);

} // namespace loopdeck::audio
