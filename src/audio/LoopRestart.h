#pragma once

#include "audio/engine/TempoStream.h"

#include <atomic>
#include <cstdint>

namespace loopdeck {

// What happens when playback reaches the loop's end: the rule the player plays
// by and the render job renders by, so that a rendered loop is what a listener
// hears. The owner puts a position sync at end() and calls run() from it.
//
// Threads: run() on the render thread (inside the sync); the setters on the
// owner's thread or inside a sync callback. Every word is atomic; nothing here
// locks or allocates.
class LoopRestart
{
public:
    // Runs right after each restart (the trainer's step).
    using Handler = void (*)(audio::TempoStream &stream, void *user);

    enum class Outcome {
        Restarted,    // back at start(), the handler has run
        FileTooShort, // a file this short does not loop: playback goes on
        FellBack,     // the region was too short: it is now the whole file;
                      // the owner moves its sync to end() and tells the screen
    };

    // A file must be longer than this to loop, and a region at least kShortest.
    static constexpr double kShortestFile = 0.3; // seconds
    static constexpr double kShortest = 0.1;     // seconds

    // Whether the region start … end (bytes) of a file of `length` bytes loops
    // as it is, without falling back.
    static bool loops(const audio::TempoStream &stream, std::int64_t start, std::int64_t end, std::int64_t length);

    // Bytes of the decoded audio.
    void setStart(std::int64_t position) { m_start.store(position); }
    void setEnd(std::int64_t position) { m_end.store(position); }
    void setLength(std::int64_t bytes) { m_length.store(bytes); }
    std::int64_t start() const { return m_start.load(); }
    std::int64_t end() const { return m_end.load(); }
    std::int64_t length() const { return m_length.load(); }
    void setHandler(Handler handler, void *user);

    // The restart: back to start() (to 0 when that seek is refused), then the
    // handler. A start already past the end is a loop being moved (start set,
    // end not yet): it restarts as usual.
    Outcome run(audio::TempoStream &stream);

private:
    std::atomic<std::int64_t> m_start{0};
    std::atomic<std::int64_t> m_end{0};
    std::atomic<std::int64_t> m_length{0};
    std::atomic<Handler> m_handler{nullptr};
    std::atomic<void *> m_user{nullptr};
};

} // namespace loopdeck
