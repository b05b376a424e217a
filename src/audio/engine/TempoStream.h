#pragma once

#include "audio/engine/DecodeStream.h"
#include "audio/engine/Effects.h"
#include "audio/engine/SourceReader.h"
#include "audio/engine/SpscRing.h"
#include "audio/engine/TimePipeline.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace loopdeck::audio {

class AudioEngine;

enum class ActiveState { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

enum class Attribute
{
    Freq,          // playback rate in Hz (0 = the source's own rate)
    Volume,        // 0 … 1
    Tempo,         // tempo change in percent (-95 … +5000; 0 = none)
    TempoPitch,    // pitch change in semitones (-60 … +60)
    TempoFreq,     // rate of the tempo processing in Hz (0 = the source's own rate)
    PreventClick,  // kept for callers; transitions never click here
};

enum class SyncType { Position, End };

using SyncHandle = std::uint32_t;
using EffectHandle = std::uint32_t;
using DspHandle = std::uint32_t;

// Called on the render thread (the feeder thread while playing, the caller's
// thread in decode mode). May call setPosition (a seamless jump at a mix-time
// sync), attribute setters, setSync/removeSync. Must not block or allocate.
using SyncCallback = void (*)(SyncHandle handle, class TempoStream &stream, void *user);
// Called on the render thread with interleaved 16-bit samples to change in place.
using DspCallback = void (*)(DspHandle handle, std::int16_t *samples, int sampleCount, int channels, void *user);

// A stream that plays a decode stream with tempo, pitch, rate, effects and syncs.
// Positions are bytes of the source's decoded 16-bit PCM at any speed.
//
// Two ways to use it:
//  - play mode: created for an AudioEngine; play() hands it to the engine's feeder
//    thread, which renders it ahead into a ring the output callback reads.
//  - decode mode: the caller pulls processed audio with read() on its own thread
//    (export, command line, tests); outputRate is then the source's rate.
//
// Threads: every public function may be called from the UI thread or, where noted,
// from a sync callback on the render thread. Nothing here blocks the render thread:
// controls are handed over through atomics and a try-locked mailbox.
class TempoStream final : private SyncHost
{
public:
    // Takes ownership of the source. engine == nullptr makes a decode-mode stream.
    TempoStream(std::unique_ptr<DecodeStream> source, AudioEngine *engine);
    ~TempoStream() override;
    TempoStream(const TempoStream &) = delete;
    TempoStream &operator=(const TempoStream &) = delete;

    bool isValid() const { return m_valid; }
    bool isDecodeMode() const { return m_engine == nullptr; }
    ChannelInfo info() const { return m_info; }
    std::int64_t length() const { return m_length; }
    int outputRate() const { return m_outputRate; }

    double bytesToSeconds(std::int64_t bytes) const;
    std::int64_t secondsToBytes(double seconds) const;

    // Transport (play mode).
    bool play(bool restart);
    bool pause();
    bool stop();
    ActiveState state() const;

    // The source position of the frame being heard (play mode) or of the next frame
    // read() delivers (decode mode). A position set with setPosition is reported at
    // once. Any thread.
    std::int64_t position() const;
    // Aligned down to a whole frame; refused beyond the length. From a sync
    // callback: a seamless jump. Otherwise: a seek (the stretcher restarts).
    bool setPosition(std::int64_t bytePosition);

    bool setAttribute(Attribute attribute, float value);
    float attribute(Attribute attribute) const;

    // Position syncs always fire at mix time, just before the render thread
    // delivers the position. End syncs fire when the end is heard (play mode) or
    // reached (decode mode, or mixTime).
    SyncHandle setSync(SyncType type, std::int64_t bytePosition, SyncCallback callback, void *user,
                       bool mixTime = true);
    bool removeSync(SyncHandle handle);
    // Moves a position sync in place, so that it is never missing in between (as it
    // would be between a removeSync and a setSync). False when the handle is not a
    // sync of this stream. From a sync callback, a move that meets a move of the
    // same sync by another thread at that instant yields to it (the render thread
    // never waits); elsewhere it waits for the other move to finish.
    bool moveSync(SyncHandle handle, std::int64_t bytePosition);

    // Effects and sample callbacks run in order of priority, highest first.
    EffectHandle setEffect(EffectType type, int priority);
    bool removeEffect(EffectHandle handle);
    std::optional<EffectParams> effectParams(EffectHandle handle) const;
    bool setEffectParams(EffectHandle handle, const EffectParams &params);
    DspHandle setDsp(DspCallback callback, void *user, int priority);
    bool removeDsp(DspHandle handle);

    // Decode mode: pulls up to `bytes` bytes of processed 16-bit interleaved audio at
    // the output rate; returns the bytes delivered, 0 at the end, -1 when invalid.
    int read(std::int16_t *dst, int bytes);

    // The most recent output, for displays: up to `bytes` bytes of 16-bit samples in
    // play mode (what is being heard); in decode mode the same as read().
    int recentOutput(std::int16_t *dst, int bytes) const;
    // 256 magnitudes of a 512-point FFT of the recent output (channels mixed).
    bool fft512(float *magnitudes256) const;
    // Peak levels (0 … 1) of the most recent output, left and right.
    std::pair<float, float> levels() const;

    // ---- Render side (feeder thread in play mode; the caller's thread in decode
    // mode). Not for other callers.
    struct BlockInfo
    {
        std::int64_t generation = 0;
        double sourceFrame = 0;   // source frame of the block's first output frame
        double framesPerOutput = 1;
        int frames = 0;
    };
    int renderBlock(float *out, int frames, BlockInfo &info);
    bool renderEnded() const { return m_renderEnded; }
    // Any thread: the source has not ended yet (a stalled stream is one that has
    // more to play but nothing ready).
    bool needsRenderRelaxed() const { return !m_renderEndedFlag.load(std::memory_order_relaxed); }
    // True while there is something to render: the source has not ended, or a
    // seek asks for more.
    bool needsRender() const
    {
        return !m_renderEnded || m_generation.load(std::memory_order_acquire) != m_renderedGeneration;
    }
    // Fires the end syncs that wait for the end to be heard (feeder thread).
    void fireEndSyncs();
    // Play mode: the ring between the feeder and the output callback.
    struct PlayRing;
    PlayRing *playRing() const { return m_ring.get(); }
    std::atomic<std::int64_t> &requestedGeneration() { return m_generation; }

private:
    // SyncHost, render thread.
    std::int64_t nextSyncFrame(std::int64_t frame) override;
    std::optional<std::int64_t> fireSyncsAt(std::int64_t frame) override;
    void rearmSyncs(std::int64_t frame) override;

    void processControls();
    TimeParams wantedTimeParams() const;
    void adoptChain();
    void runChain(float *frames, int count);
    void publishRecent(const float *frames, int count);

    // One sync. Other threads set, move and remove it while the render thread reads
    // it, so every field is an atomic word and `word` works as a sequence lock:
    // (counter << 2) | state, where the counter grows with every set and move. The
    // render thread reads the fields between two loads of `word` and keeps a copy
    // only when both loads agree (a move changes only the frame, so a reading
    // during a move is whole too). Writers never wait for the render thread.
    struct SyncSlot
    {
        enum State : std::uint32_t { Free = 0, Setting = 1, Active = 2, Moving = 3 };
        std::atomic<std::uint32_t> word{0};
        std::atomic<SyncHandle> handle{0};
        std::atomic<SyncType> type{SyncType::Position};
        std::atomic<std::int64_t> frame{0};
        std::atomic<SyncCallback> callback{nullptr};
        std::atomic<void *> user{nullptr};
        std::atomic<bool> mixTime{true};

        // Render thread only: the last consistent reading, and whether the sync
        // still lies ahead of the read position.
        struct Copy
        {
            std::uint32_t word = 0;
            bool active = false;
            SyncType type = SyncType::Position;
            std::int64_t frame = 0;
            SyncCallback callback = nullptr;
            void *user = nullptr;
            SyncHandle handle = 0;
        } seen;
        bool armed = false;
    };
    // Render thread: brings a slot's copy up to date; a sync that is new or has
    // moved is armed when it lies after `frame`.
    void refreshSync(SyncSlot &slot, std::int64_t frame);

    struct ChainEntry
    {
        std::uint32_t handle = 0;
        int priority = 0;
        std::shared_ptr<Effect> effect;  // or a sample callback:
        DspCallback dsp = nullptr;
        void *user = nullptr;
    };
    using Chain = std::vector<ChainEntry>;

    std::unique_ptr<DecodeStream> m_source;
    AudioEngine *m_engine;
    bool m_valid;
    ChannelInfo m_info;
    std::int64_t m_length;
    int m_outputRate;
    int m_bytesPerFrame;

    // Controls: written by any thread, read by the render thread.
    std::array<std::atomic<float>, 6> m_attributes;
    std::atomic<std::int64_t> m_generation{0};    // bumped by every seek request
    std::atomic<std::int64_t> m_seekFrame{0};     // target of the latest seek request
    std::atomic<int> m_state{int(ActiveState::Stopped)};

    // Render thread state.
    std::unique_ptr<SourceReader> m_reader;
    int m_shortSeam = 1, m_longSeam = 1;          // loop crossfades in source frames
    std::array<std::unique_ptr<TimePipeline>, 2> m_pipelines;
    int m_activePipeline = 0;
    std::int64_t m_renderedGeneration = -1;
    bool m_renderEnded = false;
    std::atomic<bool> m_renderEndedFlag{false};   // mirror of m_renderEnded for other threads
    int m_fadeIn = 0;
    bool m_producedAny = false;
    int m_pendingHead = 0;
    double m_switchAt = -1;                       // running index where a sync's new settings begin                        // crossfaded frames in m_head not yet delivered
    float m_volumeNow = 1.0f;
    std::vector<float> m_tail, m_head;
    std::vector<std::int16_t> m_dspScratch;
    std::optional<std::int64_t> m_syncJump;       // set by setPosition inside a sync callback
    std::atomic<double> m_decodePosition{0};      // decode mode: source frame of the next output frame

    std::array<SyncSlot, 32> m_syncs;
    std::atomic<std::uint32_t> m_nextHandle{1};

    // The effect chain: the UI thread builds a new chain and posts it; the render
    // thread adopts it at its next block and hands the old one back for deletion.
    mutable std::mutex m_chainMutex;      // UI side: guards m_uiChain and m_posted
    Chain m_uiChain;
    std::atomic<Chain *> m_posted{nullptr};
    Chain *m_renderChain = nullptr;       // render thread
    SpscRing<Chain *> m_retired{16};      // render -> UI
    void postChain();
    void collectRetired();

    // Recent output for displays (written by the output side, read by the UI).
    static constexpr int kRecentFrames = 8192;
    std::unique_ptr<std::atomic<std::int16_t>[]> m_recent;
    std::atomic<std::int64_t> m_recentWrite{0};
    std::atomic<float> m_levelLeft{0}, m_levelRight{0};

    std::unique_ptr<PlayRing> m_ring;
    friend class AudioEngine;
};

} // namespace loopdeck::audio
