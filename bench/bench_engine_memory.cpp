// Peak memory of playing one file: opens it in play mode on an engine with the null
// output and a manual clock, plays as fast as the engine renders (60 s of output
// from the start, then 20 s at each of three seeks), and prints one JSON line with
// the peak resident set (VmHWM) before the file was opened and at the end. Run it
// on a short and a long file to see whether memory grows with the file's length.
// Also reports, for each seek, the wall time from setPosition to the first
// non-zero sample leaving the output (the seek index of a long MP3 is built in
// the background from the open on, as in the player; the seeks come once it is
// complete, as after a minute of real playing: bench_far_seek shows the seeks
// that come before).
//
// Usage: bench_engine_memory FILE [--tempo PERCENT] [--pitch SEMITONES]

#include "audio/engine/AudioEngine.h"
#include "audio/engine/DecodeStream.h"
#include "audio/engine/FfmpegDecodeStream.h"
#include "audio/engine/SourceFactory.h"
#include "audio/engine/TempoStream.h"
#include "ProcessStatus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace loopdeck::audio;
using loopdeck::bench::statusKb;

int main(int argc, char *argv[])
{
    const char *path = nullptr;
    float tempo = 0, pitch = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tempo") == 0 && i + 1 < argc)
            tempo = std::strtof(argv[++i], nullptr);
        else if (std::strcmp(argv[i], "--pitch") == 0 && i + 1 < argc)
            pitch = std::strtof(argv[++i], nullptr);
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else {
            std::fprintf(stderr, "usage: bench_engine_memory FILE [--tempo PERCENT] [--pitch SEMITONES]\n");
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: bench_engine_memory FILE [--tempo PERCENT] [--pitch SEMITONES]\n");
        return 2;
    }

    AudioEngine::Options options;
    options.output = AudioEngine::Output::Null;
    options.clock = AudioEngine::Clock::Manual;
    auto engine = AudioEngine::create(options);
    if (!engine) {
        std::fprintf(stderr, "bench_engine_memory: no engine\n");
        return 1;
    }
    const long baseline = statusKb("VmHWM");

    // As the player opens the file it plays: the seek index is built in the background.
    std::unique_ptr<DecodeStream> decoder = openDecodeStream(path);
    decoder->prepareSeeks();
    const auto *ffmpeg = dynamic_cast<const FfmpegDecodeStream *>(decoder.get());
    TempoStream stream(std::move(decoder), engine.get());
    if (!stream.isValid()) {
        std::fprintf(stderr, "bench_engine_memory: cannot open '%s' as audio\n", path);
        return 1;
    }
    stream.setAttribute(Attribute::Tempo, tempo);
    stream.setAttribute(Attribute::TempoPitch, pitch);
    stream.play(false);

    constexpr int kPeriod = 512;
    std::vector<float> out(std::size_t(kPeriod) * AudioEngine::kOutputChannels);
    double peak = 0;
    std::int64_t played = 0;
    // Plays `seconds` of output; returns the wall time until the first non-zero
    // sample heard at or after source byte `from` (-1: none).
    auto playFor = [&](int seconds, std::int64_t from) {
        const auto t0 = std::chrono::steady_clock::now();
        double firstSound = -1;
        for (std::int64_t f = 0; f < std::int64_t(seconds) * engine->rate(); f += kPeriod) {
            engine->feedOnce();
            engine->pullOutput(out.data(), kPeriod);
            bool sound = false;
            for (float v : out) {
                peak = std::max(peak, double(v < 0 ? -v : v));
                sound = sound || v != 0.0f;
            }
            // The position moves past `from` only once the seek's frames are heard
            // (the fade-out of the frames before the seek does not count).
            if (firstSound < 0 && sound && stream.position() > from)
                firstSound = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        played += seconds;
        return firstSound;
    };
    playFor(60, -1);
    // The 60 s were rendered far faster than real time: let the background seek
    // index finish, as it has long done after a minute of real playing.
    if (ffmpeg)
        ffmpeg->waitForSeekIndex();
    const std::int64_t bpf = stream.info().bytesPerFrame();
    std::string seekMs;
    for (double at : {0.35, 0.7, 0.95}) {
        const std::int64_t target = std::int64_t(double(stream.length() / bpf) * at) * bpf;
        const auto t0 = std::chrono::steady_clock::now();
        stream.setPosition(target);
        const double setMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double soundMs = playFor(20, target);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.1f", seekMs.empty() ? "" : ", ", soundMs < 0 ? -1.0 : setMs + soundMs);
        seekMs += buf;
    }
    const long hwm = statusKb("VmHWM");
    const long rss = statusKb("VmRSS");
    std::printf("{\"file\": \"%s\", \"file_seconds\": %.1f, \"tempo\": %g, \"pitch\": %g, \"played_seconds\": %lld, "
                "\"peak_sample\": %.3f, \"seek_to_sound_ms\": [%s], \"hwm_before_open_kb\": %ld, \"hwm_kb\": %ld, "
                "\"rss_end_kb\": %ld}\n",
                path, stream.bytesToSeconds(stream.length()), double(tempo), double(pitch),
                static_cast<long long>(played), peak, seekMs.c_str(), baseline, hwm, rss);
    return peak > 0 ? 0 : 1;
}
