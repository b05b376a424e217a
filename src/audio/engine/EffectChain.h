#pragma once

#include "audio/engine/Effects.h"
#include "audio/engine/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace loopdeck::audio {

using EffectHandle = std::uint32_t;
using DspHandle = std::uint32_t;

// Called on the render thread with interleaved 16-bit samples to change in place.
using DspCallback = void (*)(DspHandle handle, std::int16_t *samples, int sampleCount, int channels, void *user);

// The effects and sample callbacks of one tempo stream, run in order of priority,
// highest first (in the order they were added among equal priorities). Effects
// and sample callbacks share one list and one series of handles.
//
// Threads: the UI side (every function above the render-side ones; any thread
// but the render thread) edits its list under a mutex and posts a sorted copy.
// The render thread adopts the newest copy at its next block and hands the one it
// replaced back through a ring; the UI side deletes it (collectRetired), so the
// render thread neither allocates, frees nor locks here.
class EffectChain
{
public:
    EffectChain(int sampleRate, int channels);
    ~EffectChain();
    EffectChain(const EffectChain &) = delete;
    EffectChain &operator=(const EffectChain &) = delete;

    EffectHandle addEffect(EffectType type, int priority);
    // callback must not be null.
    DspHandle addDsp(DspCallback callback, void *user, int priority);
    // False when the handle is not an effect (or, for removeDsp, not a sample
    // callback) of this chain.
    bool removeEffect(EffectHandle handle);
    bool removeDsp(DspHandle handle);
    std::optional<EffectParams> effectParams(EffectHandle handle) const;
    bool setEffectParams(EffectHandle handle, const EffectParams &params);
    // Deletes the lists the render thread has replaced. Also called by every
    // edit; the feeder calls it after each round of rendering.
    void collectRetired();

    // ---- Render thread.
    // Takes the newest posted list, when the ring back has room for the old one.
    void adopt();
    // Runs the adopted list over `count` interleaved float frames in place.
    void run(float *frames, int count);
    // `pitch` times the pitch factor of every pitch-shift effect in the adopted
    // list (its factor, then its semitones), in list order.
    double applyPitchShifts(double pitch) const;

private:
    struct Entry
    {
        std::uint32_t handle = 0;
        int priority = 0;
        std::shared_ptr<Effect> effect;  // or a sample callback:
        DspCallback dsp = nullptr;
        void *user = nullptr;
    };
    using List = std::vector<Entry>;
    enum class Kind { Effect, Dsp };

    // The one way in and out of the list, for effects and sample callbacks alike.
    std::uint32_t add(Entry entry);
    bool remove(std::uint32_t handle, Kind kind);
    static bool isKind(const Entry &entry, Kind kind)
    {
        return kind == Kind::Effect ? bool(entry.effect) : bool(entry.dsp);
    }
    // Under m_mutex: posts a sorted copy of m_list.
    void post();

    const int m_sampleRate;
    const int m_channels;

    mutable std::mutex m_mutex;           // UI side: guards m_list, m_nextHandle and posting
    List m_list;
    std::uint32_t m_nextHandle = 1;
    std::atomic<List *> m_posted{nullptr};
    SpscRing<List *> m_retired{16};       // render -> UI

    List *m_active;                       // render thread
    std::vector<std::int16_t> m_dspScratch;
};

} // namespace loopdeck::audio
