#pragma once

#include "audio/engine/MidiSong.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One rendering of a MIDI song through the soundfont into 44100 Hz stereo 16-bit
// PCM, made once and read by every stream of the same file (the player, the
// waveform scan, an export), so the synthesizer never runs twice over one file at
// the same time and a seek is a copy from the rendered PCM, never a guess.
//
// The render runs ahead on its own thread from the first read on; a read waits
// only for the frames it asks for, so playing starts as soon as the first
// block exists. The first kDefaultMemoryFrames stay in memory; the rest of a long
// piece is spilled to an unlinked file in the spill folder, so memory stays
// bounded however long the piece is.
//
// Level: the synthesizer's output is raised to the loudness of recordings
// (about -16 LUFS over a set of General MIDI pieces, where it gave about -23)
// and a look-ahead limiter keeps the peaks of dense pieces below -1 dBFS (the
// samples below -1.6 dBFS, so the peaks between them stay below -1). Every
// reader (player, waveform, level display, export) reads this one render, so
// all of them show and play the same level.
//
// Timing: FluidSynth renders in blocks of 64 frames and an event takes effect at
// a block boundary; each event is sent at the boundary nearest its frame, so it
// sounds within ±32 frames (0.73 ms) of where the tempo map puts it, the same way
// in every render.
//
// Threads: read() from any number of threads at once; the render thread is
// private. The destructor stops the render and waits for its thread.

namespace loopdeck::audio {

class PeakLimiter;

// The decay tail after the last event: every note still sounding is released at
// the end and rings out over this time.
constexpr std::int64_t kDecayTailFrames = 2 * kMidiRate;

class MidiRender
{
public:
    static constexpr std::int64_t kDefaultMemoryFrames = std::int64_t(16) << 20; // 64 MiB of PCM

    // The song and its decay tail (frames() = song end + kDecayTailFrames; a
    // stream that ends at the last event reads only the part before the tail,
    // which is the same either way). fontPath empty: the song renders as silence
    // of its length. spillFolder: where the part past memoryFrames is kept (a
    // private temporary file).
    MidiRender(std::shared_ptr<const MidiSong> song, std::string fontPath, std::string spillFolder,
               std::int64_t memoryFrames = kDefaultMemoryFrames);
    ~MidiRender();
    MidiRender(const MidiRender &) = delete;
    MidiRender &operator=(const MidiRender &) = delete;

    const MidiSong &song() const { return *m_song; }
    std::int64_t frames() const { return m_total; }
    // The soundfont failed to load, so this render is silence.
    bool silent() const { return m_silent.load(); }

    // Copies frames [first, first + count) (clipped to the length) into dst as
    // interleaved stereo once they are rendered. Returns the frames copied, or -1
    // when the render failed before reaching them (the spill file could not be
    // written) or when `interrupt` became true while waiting for them.
    int read(std::int64_t first, std::int16_t *dst, int count, const std::atomic<bool> *interrupt = nullptr);

    // Frames rendered so far (for tests and the benchmarks).
    std::int64_t renderedFrames() const { return m_rendered.load(std::memory_order_acquire); }

private:
    void start();
    void run();
    bool renderInto(void *synth, PeakLimiter &limiter, std::int64_t &position, std::int64_t target);
    bool store(std::int64_t first, const std::int16_t *samples, int frames);
    bool load(std::int64_t first, std::int16_t *dst, int frames) const;
    void publish(std::int64_t rendered, bool failed);

    std::shared_ptr<const MidiSong> m_song;
    std::string m_fontPath;
    std::string m_spillFolder;
    std::int64_t m_total;
    std::int64_t m_memoryFrames;

    // Written by the render thread before m_rendered covers them; read after.
    std::vector<std::unique_ptr<std::int16_t[]>> m_chunks;
    int m_spillFd = -1;

    std::once_flag m_started;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<std::int64_t> m_rendered{0};
    std::mutex m_mutex; // guards the waits on m_progress and m_failed
    std::condition_variable m_progress;
    bool m_failed = false;
};

// Where long renders spill (the app sets the data folder's cache folder); the
// system's temporary folder until then.
void setMidiSpillFolder(const std::string &folder);
std::string midiSpillFolder();

// The live render for `key`, or a new one from `make` when none is alive; the
// render lives as long as one of its users does.
std::shared_ptr<MidiRender> sharedMidiRender(const std::string &key,
                                             const std::function<std::shared_ptr<MidiRender>()> &make);

} // namespace loopdeck::audio
