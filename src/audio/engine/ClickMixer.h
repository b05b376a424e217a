#pragma once

#include "audio/engine/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace loopdeck::audio {

class SourceReader;

// A beat the metronome click sounds on: a frame of the source, and whether it
// starts a bar (the accented click).
struct ClickBeat
{
    std::int64_t frame = 0;
    bool accent = false;
    bool operator==(const ClickBeat &) const = default;
};

// The metronome click of a tempo stream. It is mixed into the output after the
// tempo, pitch and effect stages, at the output frame where each beat's source
// frame is heard: the running signal's marks (seeks and loop seams) map source
// frames to running indexes, and the block's heard indexes map those to output
// frames. So the click stays a crisp synthesised tick at any speed and pitch,
// lands on the beat through every loop seam, and follows every speed change.
//
// Threads: the UI side (setBeats, setEnabled, setVolume, collectRetired; any
// thread but the render thread) posts a new beat list under a mutex; the render
// thread adopts it at its next block and hands the old one back through a ring,
// so it neither allocates, frees nor locks.
class ClickMixer
{
public:
    explicit ClickMixer(int outputRate);
    ~ClickMixer();
    ClickMixer(const ClickMixer &) = delete;
    ClickMixer &operator=(const ClickMixer &) = delete;

    // Ascending source frames.
    void setBeats(std::vector<ClickBeat> beats);
    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    // 0 … 1; the recording's own volume does not change it.
    void setVolume(float volume);
    float volume() const { return m_volume.load(std::memory_order_relaxed); }
    // Deletes the lists the render thread has replaced.
    void collectRetired();

    // The click's length in output frames.
    int clickFrames() const { return int(m_plain.size()); }

    // ---- Render thread.
    void adopt();
    // Adds the clicks heard in `frames` interleaved output frames whose first
    // frame hears running index `heardFrom` and whose end hears `heardTo`.
    void mix(float *out, int frames, int channels, double heardFrom, double heardTo, const SourceReader &reader);
    // After a seek: a click still sounding stops.
    void silence() { m_voice = nullptr; }

    // A count-in: `beats` clicks `beatFrames` output frames apart, the first
    // of every `beatsPerBar` accented, over silence; it sounds whether the
    // click is on or not, at the click's volume.
    void startCountIn(int beats, double beatFrames, int beatsPerBar);
    bool countingIn() const { return m_countInLeft > 0; }
    // Writes up to `frames` frames of the count-in; returns how many.
    int renderCountIn(float *out, int frames, int channels);

private:
    using List = std::vector<ClickBeat>;
    void play(float *out, int from, int to, int channels, float gain);

    std::vector<float> m_plain, m_accent; // the two clicks at the output rate
    std::atomic<bool> m_enabled{false};
    std::atomic<float> m_volume{0.7f};

    std::mutex m_mutex;                   // UI side: posting and collecting
    std::atomic<List *> m_posted{nullptr};
    SpscRing<List *> m_retired{16};       // render -> UI

    List *m_active;                       // render thread
    const std::vector<float> *m_voice = nullptr;
    int m_voiceAt = 0;
    std::int64_t m_countInLeft = 0; // output frames of the count-in still to come
    std::int64_t m_countInDone = 0;
    double m_countInBeat = 0;
    int m_countInBar = 4;
};

} // namespace loopdeck::audio
