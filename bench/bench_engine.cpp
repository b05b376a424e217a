// Engine costs a player's user feels, measured in play mode on an engine with the
// null output and a manual clock (the caller runs the feeder and the output):
//
//  BM_OpenToFirstAudio/MINUTES  wall time from openDecodeStream through a play-mode
//      tempo stream, play(), and feeding and pulling the output until the first
//      non-zero sample leaves it. Files: LOOPDECK_BENCH_MP3_<MINUTES> (e.g.
//      LOOPDECK_BENCH_MP3_60), else made once with ffmpeg in the temporary folder.
//      Counter first_open_ms: the first open of the run (libraries not yet warm);
//      the file is in the page cache in every case.
//  BM_PlaybackCpu/TEMPO/PITCH/CLICK   CPU time of this thread per second of audio
//      heard, as a percentage of one core (counter cpu_pct_of_core), while playing
//      a generated stereo 44.1 kHz piece in a gapless loop at Attribute::Tempo
//      TEMPO and Attribute::TempoPitch PITCH; with CLICK 1 the metronome click on
//      at 120 BPM (its cost: the difference to the same run with CLICK 0).
//  BM_PlaybackCpuQuality/QUALITY/TEMPO/PITCH  the same with the stretch quality
//      QUALITY (0 Fast, 1 Best, 2 Voice), without the click.
//  BM_PlayAfterIdle             on the real-time null output: wall time from play()
//      of a stream paused for half a second (the render thread asleep) until its
//      position moves, i.e. the first rendered block has been taken by the output.
//  BM_Spectrum                  wall time of one 512-point spectrum of the recent
//      output (what a spectrum display asks for every frame it draws), from a
//      decode-mode stream that has delivered a second of the piece.
//
// bench/compare_engine.sh runs this with the files it makes.

#include "audio/engine/AudioEngine.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/MemoryStream.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace loopdeck::audio;

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 512; // frames per output callback, as the device would ask

std::unique_ptr<AudioEngine> manualEngine()
{
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    o.clock = AudioEngine::Clock::Manual;
    o.rate = kRate;
    o.periodFrames = kPeriod;
    return AudioEngine::create(o);
}

// A stereo 128 kbit/s MP3 of `minutes` minutes (ffmpeg writes its usual LAME/Info
// header), from the environment or made once.
std::string longMp3(int minutes)
{
    const std::string var = "LOOPDECK_BENCH_MP3_" + std::to_string(minutes);
    if (const char *env = std::getenv(var.c_str()))
        return env;
    const auto path =
        (std::filesystem::temp_directory_path() / ("loopdeck_bench_" + std::to_string(minutes) + "min.mp3")).string();
    if (!std::filesystem::exists(path)) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=f=330:d="
            + std::to_string(minutes * 60) + "' -f lavfi -i 'anoisesrc=c=pink:a=0.1:d=" + std::to_string(minutes * 60)
            + "' -filter_complex amix=inputs=2 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k '" + path + ".part.mp3' && mv '"
            + path + ".part.mp3' '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "bench_engine: ffmpeg could not make %s\n", path.c_str());
    }
    return path;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool anyNonZero(const std::vector<float> &v)
{
    for (float x : v)
        if (x != 0.0f)
            return true;
    return false;
}

void BM_OpenToFirstAudio(benchmark::State &state)
{
    const std::string path = longMp3(int(state.range(0)));
    auto engine = manualEngine();
    if (!engine) {
        state.SkipWithError("no engine");
        return;
    }
    std::vector<float> out(std::size_t(kPeriod) * AudioEngine::kOutputChannels);
    std::int64_t framesBeforeSound = 0;
    static double firstOpenMs = -1; // the first open in this process
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto stream = std::make_unique<TempoStream>(openDecodeStream(path), engine.get());
        if (!stream->isValid()) {
            state.SkipWithError(("cannot open " + path).c_str());
            return;
        }
        stream->play(false);
        bool heard = false;
        std::int64_t pulled = 0;
        while (!heard && pulled < 10 * kRate) {
            engine->feedOnce();
            engine->pullOutput(out.data(), kPeriod);
            heard = anyNonZero(out);
            pulled += kPeriod;
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (firstOpenMs < 0)
            firstOpenMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (!heard) {
            state.SkipWithError("no sound within 10 s of output");
            return;
        }
        framesBeforeSound = pulled - kPeriod;
        stream.reset(); // not timed (manual time)
    }
    state.counters["silent_frames"] = double(framesBeforeSound);
    state.counters["first_open_ms"] = firstOpenMs;
}
BENCHMARK(BM_OpenToFirstAudio)->Arg(60)->Arg(180)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 30-second stereo piece with notes that change every half second (decaying
// partials, a bass line) and noise bursts, so the stretcher meets onsets, tones
// and noise rather than one steady sine.
std::vector<std::int16_t> musicalPiece(int seconds)
{
    std::vector<std::int16_t> pcm(std::size_t(seconds) * kRate * 2);
    std::uint32_t noise = 12345;
    const double twoPi = 2 * std::numbers::pi;
    double phase[3] = {0, 0, 0};
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const int beat = int(t * 2);
        const double inBeat = t - beat * 0.5;
        const double melody = 220.0 * std::pow(2.0, double((beat * 7) % 12) / 12.0);
        const double bass = 55.0 * std::pow(2.0, double((int(t / 2) * 5) % 12) / 12.0);
        phase[0] += twoPi * melody / kRate;
        phase[1] += twoPi * melody * 1.5 / kRate;
        phase[2] += twoPi * bass / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = double(noise >> 8) / double(1u << 24) * 2 - 1;
        const double env = std::exp(-4 * inBeat);
        const double hat = std::exp(-40 * std::fmod(t, 0.25));
        const double bassEnv = std::exp(-1.5 * std::fmod(t, 2.0));
        const double l = 0.25 * env * std::sin(phase[0]) + 0.2 * bassEnv * std::sin(phase[2]) + 0.06 * hat * n;
        const double r = 0.2 * env * std::sin(phase[1]) + 0.2 * bassEnv * std::sin(phase[2]) + 0.06 * hat * n;
        pcm[2 * i] = std::int16_t(std::lround(l * 32767));
        pcm[2 * i + 1] = std::int16_t(std::lround(r * 32767));
    }
    return pcm;
}

void loopToStart(SyncHandle, TempoStream &stream, void *) { stream.setPosition(0); }

void playbackCpu(benchmark::State &state, float tempo, float pitch, StretchQuality quality, bool click)
{
    static const std::vector<std::int16_t> piece = musicalPiece(30);
    auto engine = manualEngine();
    TempoStream stream(std::make_unique<MemoryStream>(ChannelInfo{kRate, 2}, piece), engine.get());
    stream.setStretchQuality(quality);
    stream.setAttribute(Attribute::Tempo, tempo);
    stream.setAttribute(Attribute::TempoPitch, pitch);
    stream.setSync(SyncType::End, stream.length(), &loopToStart, nullptr, true);
    if (click) {
        std::vector<ClickBeat> beats;
        const std::int64_t frames = std::int64_t(piece.size()) / 2;
        for (std::int64_t f = 0; f < frames; f += kRate / 2)
            beats.push_back({f, (f / (kRate / 2)) % 4 == 0});
        stream.click().setBeats(std::move(beats));
        stream.click().setEnabled(true);
    }
    stream.play(false);

    constexpr int kSecondsPerIteration = 20;
    std::vector<float> out(std::size_t(kPeriod) * AudioEngine::kOutputChannels);
    // Warm up: the stretcher is made and primed the first time it is needed.
    for (int i = 0; i < kRate / kPeriod; ++i) {
        engine->feedOnce();
        engine->pullOutput(out.data(), kPeriod);
    }
    double cpu = 0;
    std::int64_t frames = 0;
    bool silent = true;
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        for (int i = 0; i < kSecondsPerIteration * kRate / kPeriod; ++i) {
            engine->feedOnce();
            engine->pullOutput(out.data(), kPeriod);
        }
        cpu += threadCpuSeconds() - c0;
        frames += std::int64_t(kSecondsPerIteration * kRate / kPeriod) * kPeriod;
        silent = silent && !anyNonZero(out);
    }
    if (silent)
        state.SkipWithError("the output stayed silent");
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / (double(frames) / kRate);
    state.counters["audio_s"] = double(frames) / kRate;
}

void BM_PlaybackCpu(benchmark::State &state)
{
    playbackCpu(state, float(state.range(0)), float(state.range(1)), StretchQuality::Fast, state.range(2) != 0);
}

void BM_PlaybackCpuQuality(benchmark::State &state)
{
    playbackCpu(state, float(state.range(1)), float(state.range(2)), stretchQualityOf(int(state.range(0))), false);
}
BENCHMARK(BM_PlaybackCpuQuality)
    ->ArgNames({"quality", "tempo", "pitch"})
    ->Args({0, -50, 2})  // Fast, 50 % speed and +2 semitones
    ->Args({1, -50, 2})  // Best
    ->Args({2, -50, 2})  // Voice
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PlaybackCpu)
    ->ArgNames({"tempo", "pitch", "click"})
    ->Args({-50, 0, 0})  // 50 % speed: the stretcher engaged
    ->Args({0, 2, 0})    // +2 semitones
    ->Args({-25, 2, 0})  // both
    ->Args({0, 0, 0})    // pass-through, for reference
    ->Args({0, 0, 1})    // the click over pass-through: its own cost
    ->Args({-25, 2, 1})  // the click while stretching
    ->Unit(benchmark::kMillisecond);

void BM_PlayAfterIdle(benchmark::State &state)
{
    static const std::vector<std::int16_t> piece = musicalPiece(30);
    AudioEngine::Options o;
    o.output = AudioEngine::Output::Null;
    auto engine = AudioEngine::create(o);
    TempoStream stream(std::make_unique<MemoryStream>(ChannelInfo{kRate, 2}, piece), engine.get());
    for (auto _ : state) {
        stream.pause();
        stream.setPosition(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto t0 = std::chrono::steady_clock::now();
        stream.play(false);
        while (stream.position() == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (stream.position() == 0) {
            state.SkipWithError("the stream did not move within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_PlayAfterIdle)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Spectrum(benchmark::State &state)
{
    static const std::vector<std::int16_t> piece = musicalPiece(30);
    TempoStream stream(std::make_unique<MemoryStream>(ChannelInfo{kRate, 2}, piece), nullptr);
    std::vector<std::int16_t> pcm(std::size_t(kRate) * 2);
    stream.read(pcm.data(), int(pcm.size()) * 2);
    float bins[256];
    for (auto _ : state) {
        stream.fft512(bins);
        benchmark::DoNotOptimize(bins);
    }
}
BENCHMARK(BM_Spectrum)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
