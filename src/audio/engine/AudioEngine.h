#pragma once

#include "audio/engine/PlaybackHost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopdeck::audio {

class TempoStream;

// The output side of the engine: one feeder thread that renders every playing
// stream ahead into its ring, and one output that takes the mixed frames at the
// device rate (44100 Hz, stereo): a PortAudio device, or the null output, a thread
// clocked by absolute deadlines in real time, so positions advance as if playing.
// Tests may instead pull the output themselves (Clock::Manual).
//
// Threads: create, attach and detach on the UI thread; pullOutput on the output
// thread or, with Clock::Manual, on the test's thread.
class AudioEngine final : public PlaybackHost
{
public:
    enum class Output { Device, Null };
    enum class Clock { RealTime, Manual };
    // How much sound waits between the render thread and the listener: less is
    // a quicker answer to a key, more rides out a busy machine.
    enum class Latency { Low, Normal, Safe };

    struct Options
    {
        Output output = Output::Device;
        Clock clock = Clock::RealTime;
        int rate = 44100;
        int periodFrames = 512;       // frames per output callback
        int bufferMilliseconds = 100; // how far the feeder renders ahead
        int device = -1;              // a PortAudio device index; -1: the default output
        // With Output::Device: the device's buffer and how far the feeder
        // renders ahead (replacing bufferMilliseconds).
        Latency latency = Latency::Normal;
    };

    // With Output::Device and the real-time clock, opens the default device and
    // returns null when it cannot be opened (no silent fallback), with the
    // reason in *error (PortAudio's words). Output::Null, or the manual clock,
    // never touches a device.
    static std::unique_ptr<AudioEngine> create(const Options &options, std::string *error = nullptr);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    Output output() const { return m_output; }
    int rate() const override { return m_options.rate; }
    static constexpr int kOutputChannels = 2;
    // Frames between the output callback taking a frame and it being heard.
    int latencyFrames() const { return m_latencyFrames; }
    std::string deviceName() const { return m_deviceName; }
    // The render thread runs with real-time scheduling (else it renders further
    // ahead).
    bool realtime() const { return m_realtime; }
    // How far the render thread works ahead of the output, milliseconds.
    int aheadMilliseconds() const { return m_aheadMilliseconds.load(std::memory_order_relaxed); }
    // Times the device reported that it ran out of sound (PortAudio's output
    // underflow flag), since the engine started. Any thread.
    std::uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Output thread: the status flags PortAudio gave the callback.
    void noteDeviceStatus(unsigned long paStatusFlags);

    // A device that goes away (a headset unplugged, the sound server stopped)
    // stops calling back, or its stream ends. UI thread, every few tens of
    // milliseconds while something plays: true once, at the check that finds
    // the device lost (its stream inactive, or no callback for kLostAfter: far
    // longer than any buffer a server keeps, so a busy server is not a lost one).
    static constexpr std::chrono::milliseconds kLostAfter{2000};
    bool checkDevice(std::chrono::steady_clock::time_point now);
    bool deviceLost() const { return m_deviceLost; }
    // Why, in PortAudio's words where it gave any.
    std::string lostReason() const { return m_lostReason; }
    // UI thread: closes the lost device and opens the chosen one again (the
    // server's default unless the options name one). False, with the reason,
    // while it cannot be opened; the engine then stays lost.
    bool reopenDevice(std::string *error);

    // Output thread (or the test, with Clock::Manual): mixes `frames` frames of
    // every playing stream into interleaved stereo. Lock-free, allocation-free.
    void pullOutput(float *stereo, int frames);
    // With Clock::Manual: renders every playing stream ahead as the feeder would.
    // True when a stream played.
    bool feedOnce();
    // Passes the feeder thread has made: it looks every few milliseconds while a
    // stream plays, and sleeps until woken while none does.
    std::uint64_t feederPasses() const { return m_feederEpoch.load() / 2; }

    // Called by TempoStream: a stream came, went, was played or moved.
    void attach(TempoStream *stream) override;
    void detach(TempoStream *stream) override;
    void wake() override;

private:
    explicit AudioEngine(const Options &options);
    bool openDevice(std::string *error);
    void closeDevice();
    void startNullOutput();
    void feederLoop();
    bool feed(TempoStream &stream);
    void consume(TempoStream &stream, float *stereo, int frames);

    Options m_options;
    Output m_output = Output::Null;
    int m_latencyFrames = 0;
    std::string m_deviceName;
    void *m_paStream = nullptr;
    bool m_paInitialised = false;
    bool m_realtime = false;
    std::atomic<int> m_aheadMilliseconds; // read by the feeder; set as the device opens

    static constexpr int kMaxStreams = 16;
    std::array<std::atomic<TempoStream *>, kMaxStreams> m_streams{};

    std::thread m_feeder;
    std::thread m_nullThread;
    std::atomic<bool> m_quit{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_wakeRequested = false; // guarded by m_wakeMutex
    // Up by one as a pass of the feeder or the output begins and one as it ends
    // (odd: under way); detach waits on them.
    std::atomic<std::uint64_t> m_feederEpoch{0};
    std::atomic<std::uint64_t> m_outputEpoch{0};
    std::vector<float> m_mixScratch;
    std::vector<float> m_nullBuffer;
    std::atomic<std::uint64_t> m_underruns{0};
    // UI thread: the watch over the device.
    bool m_deviceLost = false;
    std::string m_lostReason;
    std::uint64_t m_seenEpoch = 0;
    std::chrono::steady_clock::time_point m_seenAt{};
};

} // namespace loopdeck::audio
