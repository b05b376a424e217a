#pragma once

#include "audio/engine/ClickMixer.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/EffectChain.h"
#include "audio/engine/Effects.h"
#include "audio/engine/OutputMonitor.h"
#include "audio/engine/PlaybackHost.h"
#include "audio/engine/SourceReader.h"
#include "audio/engine/Spectrum.h"
#include "audio/engine/SyncTable.h"
#include "audio/engine/TimePipeline.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace loopdeck::audio {

class AudioEngine; // reads the ring and the render state of the streams it plays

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

// A stream that plays a decode stream with tempo, pitch, rate, effects and syncs.
// Positions are bytes of the source's decoded 16-bit PCM at any speed.
//
// This class holds the transport, the attributes and the rendering (the latter
// in TempoStreamRender.cpp); its syncs are a SyncTable, its effects and sample
// callbacks an EffectChain, and what leaves its output goes to an OutputMonitor
// (and from there to a Spectrum).
//
// Two ways to use it:
//  - play mode: created for an engine (a PlaybackHost, which AudioEngine is);
//    play() hands it to the engine's feeder thread, which renders it ahead into a
//    ring the output callback reads.
//  - decode mode: the caller pulls processed audio with read() on its own thread
//    (export, command line, tests); outputRate is then the source's rate.
//
// Threads: every public function may be called from the UI thread or, where noted,
// from a sync callback on the render thread. Nothing here blocks the render thread:
// controls are handed over through atomics, and the effect chain as a whole list
// through an atomic pointer.
class TempoStream final : private SyncHost
{
public:
    // Takes ownership of the source. engine == nullptr makes a decode-mode stream.
    TempoStream(std::unique_ptr<DecodeStream> source, PlaybackHost *engine);
    ~TempoStream() override;
    TempoStream(const TempoStream &) = delete;
    TempoStream &operator=(const TempoStream &) = delete;

    bool isValid() const { return m_valid; }
    bool isDecodeMode() const { return m_engine == nullptr; }
    // Decode mode, before reading: a source read that waits for audio still
    // being made (a MIDI render) gives up once *flag is true, so a cancel from
    // another thread is heard at once. A play-mode stream interrupts its own
    // source when it is destroyed, whatever the feeder thread waits for.
    void setSourceInterrupt(const std::atomic<bool> *flag) { m_source->setInterrupt(flag); }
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

    // How tempo and pitch changes are made (see StretchQuality). Any thread; the
    // render thread takes a change over at its next block, crossfading from the
    // stretcher it has to one built for the new quality, as it does between
    // kinds of processing. Without stretching it only applies from the next
    // stretch on.
    void setStretchQuality(StretchQuality quality) { m_quality.store(int(quality), std::memory_order_relaxed); }
    StretchQuality stretchQuality() const { return StretchQuality(m_quality.load(std::memory_order_relaxed)); }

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

    // The metronome click over the output (its beats, on/off, volume); its
    // setters may be called from any thread but the render thread.
    ClickMixer &click() { return m_click; }
    // A count-in of `beats` clicks `beatSeconds` of the source apart (so it
    // follows the speed the stream plays at then), before the stream goes on.
    // From any thread: at the start of the next rendered block (call it before
    // play() or with a seek). From a position sync callback that jumps (a loop
    // seam): where the seam is heard, a gap between the two passes.
    void countIn(int beats, int beatsPerBar, double beatSeconds);
    // The output frames such a count-in lasts at the present speed.
    std::int64_t countInFrames(int beats, double beatSeconds) const;

    // Decode mode: pulls up to `bytes` bytes of processed 16-bit interleaved audio at
    // the output rate; returns the bytes delivered, 0 at the end, -1 when invalid.
    int read(std::int16_t *dst, int bytes);

    // What left the output most recently, for displays: in play mode what is
    // being heard, in decode mode what read() delivered. Any thread.
    const OutputMonitor &monitor() const { return m_monitor; }
    // The most recent output: up to `bytes` bytes of 16-bit samples; -1 when invalid.
    int recentOutput(std::int16_t *dst, int bytes) const;
    // 256 magnitudes of a 512-point FFT of the recent output (channels mixed);
    // false when invalid.
    bool fft512(float *magnitudes256) const;
    // Peak levels (0 … 1) of the most recent output, left and right.
    OutputMonitor::Levels levels() const { return m_monitor.levels(); }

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
    // Fires the end syncs (the feeder thread once the end is heard; read() once
    // it is reached). They run outside the mark that makes setPosition a seamless
    // jump: a setPosition from an end sync is a seek, and the new generation it
    // starts is what tells the caller to go on rendering.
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

    std::unique_ptr<DecodeStream> m_source;
    std::atomic<bool> m_closing{false}; // the source's interrupt while the engine feeds it
    PlaybackHost *m_engine;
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
    std::atomic<int> m_quality{int(StretchQuality::Fast)};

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
    int m_pendingHead = 0;                        // crossfaded frames in m_head not yet delivered
    // A sync asked for another kind of processing: the running index where the
    // crossfade into it starts, so that it ends where the seam is heard; -1: none.
    double m_switchAt = -1;
    float m_volumeNow = 1.0f;
    // Count-in requests: parameters, then the request number (release).
    std::atomic<int> m_countInBeats{0}, m_countInBar{4};
    std::atomic<double> m_countInBeatSeconds{0.5};
    std::atomic<std::int64_t> m_countInRequest{0};
    std::int64_t m_countInSeen = 0;               // render thread
    bool m_countInAtSeam = false;                 // asked for by the running sync callback
    double m_countInAt = -1;                      // running index where a seam's count-in starts; -1: none
    void beginCountIn();
    // Output the pipeline made past a seam whose count-in had not started yet.
    static constexpr int kMostBlockFrames = 4096;
    std::vector<float> m_held;
    int m_heldFrames = 0;
    std::vector<float> m_tail, m_head;
    std::optional<std::int64_t> m_syncJump;       // set by setPosition inside a sync callback
    std::atomic<double> m_decodePosition{0};      // decode mode: source frame of the next output frame

    SyncTable m_syncs;
    EffectChain m_chain;
    ClickMixer m_click;
    OutputMonitor m_monitor;          // written by the output side (read() in decode mode)
    Spectrum m_spectrum;

    std::unique_ptr<PlayRing> m_ring;
    friend class AudioEngine;
};

} // namespace loopdeck::audio
